#!/usr/bin/env bash
# The code's formatting and lint, from any directory:
#   scripts/style.sh --check   lists the C/C++ files that clang-format would change and what
#                              ESLint finds in the JavaScript; exits 1 if there is anything
#   scripts/style.sh --apply   rewrites the C/C++ files in place with clang-format
# Only files git tracks are looked at, so build folders and node_modules never are. Files whose
# first line says they are generated and not to be edited are left alone.
# CLANG_FORMAT names another clang-format binary (default: clang-format, Debian's 14).
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root" || exit 2

mode="${1:-}"
if [ $# -ne 1 ] || { [ "$mode" != --check ] && [ "$mode" != --apply ]; }; then
  echo "usage: $0 --check | --apply" >&2
  exit 2
fi

clang_format="${CLANG_FORMAT:-clang-format}"
if ! command -v "$clang_format" >/dev/null 2>&1; then
  echo "style: $clang_format is not installed (apt-get install clang-format)" >&2
  exit 2
fi

cxx_files=()
while IFS= read -r -d '' f; do
  [ -f "$f" ] || continue
  head -n 1 "$f" | grep -qiE '^// generated .*do not edit' && continue
  cxx_files+=("$f")
done < <(git ls-files -z -- '*.h' '*.hpp' '*.c' '*.cc' '*.cpp')

if [ "$mode" = --apply ]; then
  [ ${#cxx_files[@]} -eq 0 ] || printf '%s\0' "${cxx_files[@]}" | xargs -0 "$clang_format" -i --style=file
  exit $?
fi

status=0

formatted="$(mktemp)"
trap 'rm -f "$formatted"' EXIT
differ=()
for f in "${cxx_files[@]}"; do
  if ! "$clang_format" --style=file "$f" >"$formatted"; then
    echo "style: clang-format failed on $f" >&2
    status=1
    continue
  fi
  cmp -s "$formatted" "$f" || differ+=("$f")
done
if [ ${#differ[@]} -gt 0 ]; then
  echo "Not formatted as clang-format would (scripts/style.sh --apply fixes them):"
  printf '  %s\n' "${differ[@]}"
  status=1
fi

eslint="page/node_modules/.bin/eslint"
if [ ! -x "$eslint" ]; then
  echo "style: ESLint is not installed (npm ci in page/)" >&2
  exit 2
fi
js_files=()
while IFS= read -r -d '' f; do
  [ -f "$f" ] && js_files+=("$f")
done < <(git ls-files -z -- '*.js' '*.mjs' '*.cjs')
# From the root with --config: ESLint's paths are then relative to the root, and the tests
# outside page/ are inside its base path.
if [ ${#js_files[@]} -gt 0 ] && ! "$eslint" --config page/eslint.config.js --max-warnings 0 -- "${js_files[@]}"; then
  status=1
fi

exit $status
