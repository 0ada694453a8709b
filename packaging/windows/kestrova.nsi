; Kestrova's Windows installer (NSIS 3, 64-bit, Unicode): one user, no elevation.
; Built by packaging/windows/installer.cmake, which passes
;   VERSION (x.y.z), IDENTIFIER, PUBLISHER, EXE (kestrova.exe), ICON (kestrova.ico), RUNTIME_URL,
;   OUTFILE.
; Command line: /S installs or removes silently; the uninstaller's /REMOVEDATA also removes the
; saved session and the web view's data.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestSupportedOS all
ManifestDPIAware true
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"

!define PRODUCT "Kestrova"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrova"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define APPROVED_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
; The program's own names (cmake/identity.cmake, shell/win/single_instance.cpp, shell/win/main_window.cpp).
!define HANDOVER_CLASS "${IDENTIFIER}-sic"
!define HANDOVER_TITLE "${IDENTIFIER}-siw"
!define WINDOW_CLASS "kv.shell.window"
!define CREDENTIAL "session.${IDENTIFIER}"
; The WebView2 runtime's channels as EdgeUpdate registers them: stable, beta, dev, canary.
!define RUNTIME_STABLE "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define RUNTIME_BETA "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"
!define RUNTIME_DEV "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}"
!define RUNTIME_CANARY "{65C35B14-6C1D-4122-AC46-7148CC9D6497}"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
; %LOCALAPPDATA%\Programs: the user's own programs folder, writable by that user only.
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\kestrova.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var WasRunning

; A message for the user; in a silent run it goes to the standard error, when there is one, so a
; deployment script can log it.
!macro KV_TELL_SILENT text
  System::Call 'kernel32::GetStdHandle(i -12) p .r9'
  ${If} $9 P<> 0
  ${AndIf} $9 P<> -1
    FileWrite $9 "${PRODUCT} Setup: ${text}$\r$\n"
  ${EndIf}
!macroend
!macro KV_SAY flags text
  ${If} ${Silent}
    !insertmacro KV_TELL_SILENT "${text}"
  ${Else}
    MessageBox ${flags} "${text}"
  ${EndIf}
!macroend

; Ends a running Kestrova the way Windows ends a session (and Restart Manager an application):
; WM_QUERYENDSESSION, then WM_ENDSESSION with ENDSESSION_CLOSEAPP, to its windows; the program
; removes its tray icon and exits with 0. Sets $WasRunning to 1 when it was running.
!macro KV_END_RUNNING un
Function ${un}kv_end_running
  StrCpy $WasRunning 0
  FindWindow $0 "${HANDOVER_CLASS}" "${HANDOVER_TITLE}"
  ${If} $0 == 0
    Return
  ${EndIf}
  StrCpy $WasRunning 1
  System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1)'
  System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r1) p .r2'
  StrCpy $3 0
  ${Do}
    FindWindow $3 "${WINDOW_CLASS}" "" 0 $3
    ${If} $3 == 0
      ${Break}
    ${EndIf}
    System::Call 'user32::GetWindowThreadProcessId(p r3, *i .r4)'
    ${If} $4 == $1
      ; SMTO_ABORTIFHUNG; lParam 1 is ENDSESSION_CLOSEAPP
      System::Call 'user32::SendMessageTimeoutW(p r3, i 0x11, p 0, p 1, i 2, i 5000, *p .r5)'
      System::Call 'user32::SendMessageTimeoutW(p r3, i 0x16, p 1, p 1, i 2, i 5000, *p .r5)'
    ${EndIf}
  ${Loop}
  ${If} $2 P<> 0
    System::Call 'kernel32::WaitForSingleObject(p r2, i 20000) i .r5'
    System::Call 'kernel32::CloseHandle(p r2)'
  ${Else}
    StrCpy $5 0
  ${EndIf}
  FindWindow $0 "${HANDOVER_CLASS}" "${HANDOVER_TITLE}"
  ${If} $5 <> 0
  ${OrIf} $0 != 0
    !insertmacro KV_SAY "MB_ICONSTOP|MB_OK" "${PRODUCT} is running and did not close. Quit it from its tray icon, then run this again."
    SetErrorLevel 3
    Quit
  ${EndIf}
FunctionEnd
!macroend
!insertmacro KV_END_RUNNING ""
!insertmacro KV_END_RUNNING "un."

; Where the runtime's channel is registered in this root, jumps to `found`.
!macro KV_RUNTIME_IN root channel
  ReadRegStr $0 ${root} "SOFTWARE\Microsoft\EdgeUpdate\ClientState\${channel}" "EBWebView"
  StrCmp $0 "" 0 found
  ReadRegStr $0 ${root} "SOFTWARE\Microsoft\EdgeUpdate\Clients\${channel}" "pv"
  StrCmp $0 "" +2
  StrCmp $0 "0.0.0.0" 0 found
!macroend
!macro KV_RUNTIME_IN_ROOT root
  !insertmacro KV_RUNTIME_IN ${root} "${RUNTIME_STABLE}"
  !insertmacro KV_RUNTIME_IN ${root} "${RUNTIME_BETA}"
  !insertmacro KV_RUNTIME_IN ${root} "${RUNTIME_DEV}"
  !insertmacro KV_RUNTIME_IN ${root} "${RUNTIME_CANARY}"
!macroend

; The program finds the runtime in these keys (all users in the 32-bit view, then this user); a
; missing runtime is said, with its download page offered, and the install still completes.
Function kv_check_runtime
  SetRegView 32
  !insertmacro KV_RUNTIME_IN_ROOT HKLM
  SetRegView default
  !insertmacro KV_RUNTIME_IN_ROOT HKCU
  ${If} ${Silent}
    !insertmacro KV_TELL_SILENT "the Microsoft Edge WebView2 Runtime is not installed; ${PRODUCT} needs it to show its window (${RUNTIME_URL})"
  ${Else}
    MessageBox MB_YESNO|MB_ICONINFORMATION "${PRODUCT} shows its window with the Microsoft Edge WebView2 Runtime, which is not installed on this computer. ${PRODUCT} is installed and will ask for it until it is there.$\n$\nOpen the WebView2 Runtime's download page now?" IDNO done
    ExecShell "open" "${RUNTIME_URL}"
  ${EndIf}
  Goto done
found:
  SetRegView default
done:
FunctionEnd

Section "${PRODUCT}" SecMain
  SectionIn RO
  ; Nothing is touched (not even a running Kestrova) unless the folder takes files.
  ClearErrors
  CreateDirectory "$INSTDIR"
  FileOpen $0 "$INSTDIR\kestrova.install-check" w
  ${If} ${Errors}
    !insertmacro KV_SAY "MB_ICONSTOP|MB_OK" "${PRODUCT} cannot be installed: the folder $INSTDIR cannot be written to. Make it writable (or remove it), then run this again."
    SetErrorLevel 2
    Quit
  ${EndIf}
  FileClose $0
  Delete "$INSTDIR\kestrova.install-check"

  Call kv_end_running
  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "/oname=kestrova.exe" "${EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\kestrova.exe" "" "$INSTDIR\kestrova.exe" 0

  ; Apps & features
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kestrova.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; Launch at login, when on, starts this copy.
  ReadRegStr $0 HKCU "${RUN_KEY}" "${PRODUCT}"
  ${If} $0 != ""
    WriteRegStr HKCU "${RUN_KEY}" "${PRODUCT}" '"$INSTDIR\kestrova.exe" --autostart'
  ${EndIf}

  Call kv_check_runtime
SectionEnd

Function .onInstSuccess
  ; An update of a running Kestrova starts the new one; the finish page offers it otherwise.
  ${If} $WasRunning == 1
  ${AndIf} ${Silent}
    Exec '"$INSTDIR\kestrova.exe"'
  ${EndIf}
FunctionEnd

Section "un.${PRODUCT}" UnSecMain
  SectionIn RO
  Call un.kv_end_running
  Delete "$INSTDIR\kestrova.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  DeleteRegValue HKCU "${APPROVED_KEY}" "${PRODUCT}"
SectionEnd

Section /o "un.Also remove my sign-in and ${PRODUCT}'s saved data" UnSecData
  ; CRED_TYPE_GENERIC
  System::Call 'advapi32::CredDeleteW(w "${CREDENTIAL}", i 1, i 0) i .r0'
  RMDir /r "$LOCALAPPDATA\${IDENTIFIER}"
SectionEnd

Function un.onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/REMOVEDATA" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${UnSecData}
  ${EndIf}
FunctionEnd
