#!/bin/sh
# sign.sh <file.exe>: Authenticode-signs a Windows program in place (SHA-256) when a certificate is
# given, and says that it is left unsigned when none is.
#   KESTROVA_SIGN_PKCS12         the certificate and its key (a PKCS#12 file)
#   KESTROVA_SIGN_PASSWORD_FILE  a file holding that file's password (never on a command line)
#   KESTROVA_SIGN_TIMESTAMP_URL  an RFC 3161 timestamp server (optional; without one a signature
#                                ends with the certificate)
# Called by make-installer.sh for kestrova.exe, and by makensis for the uninstaller it writes and
# for the installer itself.
set -eu
file="$1"
if [ -z "${KESTROVA_SIGN_PKCS12:-}" ]; then
  echo "not signed: $(basename "$file") (KESTROVA_SIGN_PKCS12 is not set)" >&2
  exit 0
fi
if [ ! -r "$KESTROVA_SIGN_PKCS12" ]; then
  echo "cannot sign: the certificate $KESTROVA_SIGN_PKCS12 cannot be read" >&2
  exit 1
fi
if [ -z "${KESTROVA_SIGN_PASSWORD_FILE:-}" ] || [ ! -r "$KESTROVA_SIGN_PASSWORD_FILE" ]; then
  echo "cannot sign: KESTROVA_SIGN_PASSWORD_FILE must name a readable file with the certificate's password" >&2
  exit 1
fi
command -v osslsigncode >/dev/null || { echo "cannot sign: osslsigncode is missing (Debian package osslsigncode)" >&2; exit 1; }

set -- -pkcs12 "$KESTROVA_SIGN_PKCS12" -readpass "$KESTROVA_SIGN_PASSWORD_FILE" -h sha256 -n Kestrova
if [ -n "${KESTROVA_SIGN_TIMESTAMP_URL:-}" ]; then
  set -- "$@" -ts "$KESTROVA_SIGN_TIMESTAMP_URL"
fi
signed="$file.signing"
rm -f "$signed"
if ! osslsigncode sign "$@" -in "$file" -out "$signed" >"$signed.log" 2>&1; then
  cat "$signed.log" >&2
  rm -f "$signed" "$signed.log"
  echo "cannot sign: $(basename "$file")" >&2
  exit 1
fi
rm -f "$signed.log"
mv -f "$signed" "$file"
echo "signed: $(basename "$file")" >&2
