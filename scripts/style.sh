#!/usr/bin/env bash
# The code's formatting and lint, from any directory:
#   scripts/style.sh --check   lists the C/C++ files that clang-format would change, what ESLint
#                              finds in the JavaScript, the Python files black would change and
#                              what flake8 finds in them; exits 1 if there is anything
#   scripts/style.sh --apply   rewrites the C/C++ files with clang-format and the Python with black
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
for tool in "$clang_format" black flake8; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "style: $tool is not installed (apt-get install $tool)" >&2
    exit 2
  fi
done

cxx_files=()
while IFS= read -r -d '' f; do
  [ -f "$f" ] || continue
  head -n 1 "$f" | grep -qiE '^// generated .*do not edit' && continue
  cxx_files+=("$f")
done < <(git ls-files -z -- '*.h' '*.hpp' '*.c' '*.cc' '*.cpp')

# black and flake8 read their settings from pyproject.toml and .flake8.
py_files=()
while IFS= read -r -d '' f; do
  [ -f "$f" ] && py_files+=("$f")
done < <(git ls-files -z -- '*.py')

if [ "$mode" = --apply ]; then
  [ ${#cxx_files[@]} -eq 0 ] || printf '%s\0' "${cxx_files[@]}" | xargs -0 "$clang_format" -i --style=file || exit 1
  [ ${#py_files[@]} -eq 0 ] || black -q -- "${py_files[@]}"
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

if [ ${#py_files[@]} -gt 0 ]; then
  if ! black -q --check -- "${py_files[@]}"; then
    echo "Not formatted as black would (scripts/style.sh --apply fixes them): see above"
    status=1
  fi
  flake8 -- "${py_files[@]}" || status=1
fi

exit $status
