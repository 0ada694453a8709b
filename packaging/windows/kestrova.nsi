; Kestrova's Windows installer (NSIS 3, 64-bit, Unicode): one user, no elevation.
; Built by packaging/windows/installer.cmake, which passes
;   VERSION (x.y.z), IDENTIFIER, TOAST_ACTIVATOR ({CLSID}), PUBLISHER, EXE (kestrova.exe),
;   ICON (kestrova.ico), RUNTIME_URL, OUTFILE, and SIGN (packaging/windows/sign.sh) when the uninstaller and the installer are to be
;   signed.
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
!define ACTIVATOR_KEY "Software\Classes\CLSID\${TOAST_ACTIVATOR}"
; The shell's property set for AppUserModelID (5) and ToastActivatorCLSID (26)
!define APP_MODEL_PROPERTIES "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
!ifdef SIGN
  ; Signed once written: the uninstaller before it is packed, the installer last of all.
  !uninstfinalize 'sh "${SIGN}" "%1"'
  !finalize 'sh "${SIGN}" "%1"'
!endif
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
Var WasHidden    ; its window was hidden (in the tray): the new one starts so too
Var UserSid      ; this user's SID: a pointer into UserToken
Var UserSidText  ; the same as text (S-1-5-21-...)
Var UserToken    ; the TOKEN_USER it is read from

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
; removes its tray icon and exits with 0. Sets $WasRunning to 1 when it was running, and
; $WasHidden to 1 when its window was hidden.
!macro KV_END_RUNNING un
Function ${un}kv_end_running
  StrCpy $WasRunning 0
  StrCpy $WasHidden 0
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
      System::Call 'user32::IsWindowVisible(p r3) i .r6'
      ${If} $6 == 0
        StrCpy $WasHidden 1
      ${EndIf}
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

; The installed program answers whether it finds a runtime (0 yes, 1 no), so the installer accepts
; exactly what the program does (its registry keys, versions, files and overrides); a missing
; runtime is said, with its download page offered, and the install still completes.
Function kv_check_runtime
  ClearErrors
  ExecWait '"$INSTDIR\kestrova.exe" --find-webview-runtime' $0
  ${If} ${Errors}
  ${OrIf} $0 != 0
    ${If} ${Silent}
      !insertmacro KV_TELL_SILENT "the Microsoft Edge WebView2 Runtime is not installed; ${PRODUCT} needs it to show its window (${RUNTIME_URL})"
    ${Else}
      MessageBox MB_YESNO|MB_ICONINFORMATION "${PRODUCT} shows its window with the Microsoft Edge WebView2 Runtime, which is not installed on this computer. ${PRODUCT} is installed and will ask for it until it is there.$\n$\nOpen the WebView2 Runtime's download page now?" IDNO done
      ExecShell "open" "${RUNTIME_URL}"
    ${EndIf}
  ${EndIf}
done:
FunctionEnd

; This user, from the process's token: $UserSid and $UserSidText, or 0 and "" when it cannot be read.
Function kv_read_user
  StrCpy $UserSid 0
  StrCpy $UserSidText ""
  ; TOKEN_QUERY on this process
  System::Call 'advapi32::OpenProcessToken(p -1, i 0x8, *p .r1) i .r0'
  ${If} $0 = 0
    Return
  ${EndIf}
  StrCpy $2 0
  ; TokenUser
  System::Call 'advapi32::GetTokenInformation(p r1, i 1, p 0, i 0, *i .r2)'
  ${If} $2 <> 0
    System::Alloc $2
    Pop $UserToken
    System::Call 'advapi32::GetTokenInformation(p r1, i 1, p $UserToken, i r2, *i .r2) i .r0'
    ${If} $0 <> 0
      System::Call '*$UserToken(p .r4)'
      System::Call 'advapi32::ConvertSidToStringSidW(p r4, *p .r5) i .r0'
      ${If} $0 <> 0
        System::Call '*$5(&w${NSIS_MAX_STRLEN} .r6)'
        System::Call 'kernel32::LocalFree(p r5)'
        StrCpy $UserSid $4
        StrCpy $UserSidText $6
      ${EndIf}
    ${EndIf}
  ${EndIf}
  System::Call 'kernel32::CloseHandle(p r1)'
FunctionEnd

; $8 is 1 when the SID at $7 is this user, the system, the administrators or the creator-owner
; placeholder (which stands for whoever creates a file, here this user); 0 for anyone else.
Function kv_trusted_sid
  StrCpy $8 1
  System::Call 'advapi32::EqualSid(p r7, p $UserSid) i .r9'
  ${If} $9 <> 0
    Return
  ${EndIf}
  ; WinLocalSystemSid, WinBuiltinAdministratorsSid, WinCreatorOwnerSid
  System::Call 'advapi32::IsWellKnownSid(p r7, i 22) i .r9'
  ${If} $9 <> 0
    Return
  ${EndIf}
  System::Call 'advapi32::IsWellKnownSid(p r7, i 26) i .r9'
  ${If} $9 <> 0
    Return
  ${EndIf}
  System::Call 'advapi32::IsWellKnownSid(p r7, i 3) i .r9'
  ${If} $9 <> 0
    Return
  ${EndIf}
  StrCpy $8 0
FunctionEnd

; Whether only this user (with the system and the administrators) can change the folder $INSTDIR
; and what it holds: $R8 is "" when so, "owner" when it belongs to someone else, "open" when
; someone else may write to it, delete or replace what is in it, or change its permissions (an
; entry that children inherit counts too: the program's files would get it), and "unreadable"
; when its permissions cannot be read.
Function kv_check_folder
  StrCpy $R8 "unreadable"
  ${If} $UserSid = 0
    Return
  ${EndIf}
  ; SE_FILE_OBJECT; OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION
  System::Call 'advapi32::GetNamedSecurityInfoW(w "$INSTDIR", i 1, i 5, *p .r1, p 0, *p .r2, p 0, *p .r3) i .r0'
  ${If} $0 <> 0
    Return
  ${EndIf}
  StrCpy $7 $1
  Call kv_trusted_sid
  ${If} $8 = 0
    StrCpy $R8 "owner"
  ${ElseIf} $2 = 0
    ; No list at all: everyone may do everything.
    StrCpy $R8 "open"
  ${Else}
    StrCpy $R8 ""
    ; ACL: revision, padding, size, then the number of entries
    System::Call '*$2(&i1, &i1, &i2, &i2 .r4)'
    StrCpy $5 0
    ${DoWhile} $5 < $4
      System::Call 'advapi32::GetAce(p r2, i r5, *p .r6) i .r0'
      ${If} $0 = 0
        StrCpy $R8 "unreadable"
        ${Break}
      ${EndIf}
      ; ACE header (type, flags, size), then the access mask and the SID
      System::Call '*$6(&i1 .r0, &i1, &i2, i .r9)'
      ${If} $0 = 0
        ; An allowing entry: FILE_WRITE_DATA, FILE_APPEND_DATA, FILE_WRITE_EA, FILE_DELETE_CHILD,
        ; FILE_WRITE_ATTRIBUTES, DELETE, WRITE_DAC, WRITE_OWNER, GENERIC_ALL or GENERIC_WRITE.
        IntOp $9 $9 & 0x500D0156
        ${If} $9 <> 0
          IntPtrOp $7 $6 + 8
          Call kv_trusted_sid
          ${If} $8 = 0
            StrCpy $R8 "open"
            ${Break}
          ${EndIf}
        ${EndIf}
      ${ElseIf} $0 <> 1
      ${AndIf} $0 <> 6
      ${AndIf} $0 <> 10
      ${AndIf} $0 <> 12
        ; An allowing entry of another kind (object, callback): not ours to read, so not trusted.
        StrCpy $R8 "open"
        ${Break}
      ${EndIf}
      IntOp $5 $5 + 1
    ${Loop}
  ${EndIf}
  System::Call 'kernel32::LocalFree(p r3)'
FunctionEnd

; A new install folder gets a permission list of its own, not the one of the folder it is made
; in (C:\ lets every signed-in user add to what is made there): this user, the system and the
; administrators, inherited by everything put in it. $R7 is 1 when it was made here.
Function kv_make_folder
  StrCpy $R7 0
  ${GetParent} "$INSTDIR" $0
  CreateDirectory "$0"
  ${If} $UserSidText == ""
    Return
  ${EndIf}
  ; SDDL_REVISION_1; D:P is a protected list, which inherits nothing from the parent
  System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "D:P(A;OICI;FA;;;$UserSidText)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", i 1, *p .r1, p 0) i .r0'
  ${If} $0 = 0
    Return
  ${EndIf}
  ; SECURITY_ATTRIBUTES: nLength (and padding), the descriptor, bInheritHandle (and padding)
  System::Call '*(i 24, i 0, p r1, i 0, i 0) p .r2'
  System::Call 'kernel32::CreateDirectoryW(w "$INSTDIR", p r2) i .r0'
  ${If} $0 <> 0
    StrCpy $R7 1
  ${EndIf}
  System::Free $2
  System::Call 'kernel32::LocalFree(p r1)'
FunctionEnd

;  $0: property id, $1: the property's PROPVARIANT type, $2: its value's memory; $R1: the store.
Function kv_set_link_property
  System::Call '*(g "${APP_MODEL_PROPERTIES}", i r0) p .r3'
  ; PROPVARIANT: vt, three reserved words, the value (a pointer), padding
  System::Call '*(&i2 r1, &i2 0, &i2 0, &i2 0, p r2, p 0) p .r4'
  ; IPropertyStore::SetValue
  System::Call '$R1->6(p r3, p r4) i .r5'
  System::Free $4
  System::Free $3
FunctionEnd

; Windows shows a desktop program's toasts under the name and icon of the Start menu shortcut that
; carries its AppUserModelID, and brings a click on one back through the activator class the
; shortcut names. $R0: the shortcut.
Function kv_mark_shortcut
  ; CLSID_ShellLink, CLSCTX_INPROC_SERVER, IID_IShellLinkW
  System::Call 'ole32::CoCreateInstance(g "{00021401-0000-0000-C000-000000000046}", p 0, i 1, g "{000214F9-0000-0000-C000-000000000046}", *p .R2) i .r0'
  ${If} $0 <> 0
    Return
  ${EndIf}
  ; IPersistFile: Load (STGM_READWRITE), then IPropertyStore
  System::Call '$R2->0(g "{0000010b-0000-0000-C000-000000000046}", *p .R3) i .r0'
  ${If} $0 = 0
    System::Call '$R3->5(w R0, i 2) i .r0'
    System::Call '$R2->0(g "{886d8eeb-8cf2-4446-8d02-cdba1dbdcf99}", *p .R1) i .r0'
    ${If} $0 = 0
      ; VT_LPWSTR
      System::Call '*(w "${IDENTIFIER}") p .r2'
      StrCpy $0 5
      StrCpy $1 31
      Call kv_set_link_property
      System::Free $2
      ; VT_CLSID
      System::Call '*(g "${TOAST_ACTIVATOR}") p .r2'
      StrCpy $0 26
      StrCpy $1 72
      Call kv_set_link_property
      System::Free $2
      ; Commit, Release
      System::Call '$R1->7() i .r0'
      System::Call '$R1->2()'
      ; IPersistFile::Save to the file it was loaded from
      System::Call '$R3->6(p 0, i 1) i .r0'
    ${EndIf}
    System::Call '$R3->2()'
  ${EndIf}
  System::Call '$R2->2()'
FunctionEnd

Section "${PRODUCT}" SecMain
  SectionIn RO
  ; A folder someone else can change is refused before anything is touched: whoever can replace
  ; the program there (or put a library beside it) runs their code as the user who starts it.
  Call kv_read_user
  StrCpy $R7 0
  ${IfNot} ${FileExists} "$INSTDIR\*.*"
    Call kv_make_folder
  ${EndIf}
  Call kv_check_folder
  ${If} $R8 != ""
    ${If} $R7 = 1
      RMDir "$INSTDIR"
    ${EndIf}
    ${If} $R8 == "owner"
      !insertmacro KV_SAY "MB_ICONSTOP|MB_OK" "${PRODUCT} cannot be installed: the folder $INSTDIR belongs to another user. Choose a folder of your own, then run this again."
    ${ElseIf} $R8 == "open"
      !insertmacro KV_SAY "MB_ICONSTOP|MB_OK" "${PRODUCT} cannot be installed: other users of this computer can change the folder $INSTDIR. Choose a folder only you can change (or remove this one), then run this again."
    ${Else}
      !insertmacro KV_SAY "MB_ICONSTOP|MB_OK" "${PRODUCT} cannot be installed: the permissions of the folder $INSTDIR cannot be read. Choose another folder, then run this again."
    ${EndIf}
    SetErrorLevel 2
    Quit
  ${EndIf}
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
  StrCpy $R0 "$SMPROGRAMS\${PRODUCT}.lnk"
  Call kv_mark_shortcut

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
  ; An update of a running Kestrova starts the new one, hidden in the tray as the old one was (as
  ; at login); the finish page offers it otherwise.
  ${If} $WasRunning == 1
  ${AndIf} ${Silent}
    ${If} $WasHidden == 1
      Exec '"$INSTDIR\kestrova.exe" --autostart'
    ${Else}
      Exec '"$INSTDIR\kestrova.exe"'
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "un.${PRODUCT}" UnSecMain
  SectionIn RO
  Call un.kv_end_running
  Delete "$INSTDIR\kestrova.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  ; The toast activator the program registered for this user
  DeleteRegKey HKCU "${ACTIVATOR_KEY}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  DeleteRegValue HKCU "${APPROVED_KEY}" "${PRODUCT}"
SectionEnd

Section /o "un.Also remove my sign-in and ${PRODUCT}'s saved data" UnSecData
  ; CRED_TYPE_GENERIC
  System::Call 'advapi32::CredDeleteW(w "${CREDENTIAL}", i 1, i 0) i .r0'
  ; The web view's own processes end a moment after the program and hold files in the data folder
  ; until then: removed again every half second while they let go, for up to 30 seconds.
  StrCpy $0 0
  ${Do}
    RMDir /r "$LOCALAPPDATA\${IDENTIFIER}"
    ${IfNot} ${FileExists} "$LOCALAPPDATA\${IDENTIFIER}\*.*"
      ${Break}
    ${EndIf}
    IntOp $0 $0 + 1
    ${If} $0 >= 60
      !insertmacro KV_SAY "MB_ICONEXCLAMATION|MB_OK" "Some of ${PRODUCT}'s saved data is still in use and was not removed: $LOCALAPPDATA\${IDENTIFIER}. Remove that folder once no ${PRODUCT} window is open."
      ${Break}
    ${EndIf}
    Sleep 500
  ${Loop}
SectionEnd

Function un.onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/REMOVEDATA" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${UnSecData}
  ${EndIf}
FunctionEnd
