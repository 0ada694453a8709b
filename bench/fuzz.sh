#!/usr/bin/env bash
# Runs every fuzz target (or the ones named) for a bounded time under AddressSanitizer and
# UndefinedBehaviorSanitizer and prints, per target, how many inputs it ran, its coverage (edges
# and features) and corpus size at the end, and any crash.
#
#   bench/fuzz.sh [--seconds N] [target ...]     (default: 60 seconds each)
#
# Builds the targets with clang into build-fuzz/. Seeds: the committed corpus in fuzz/corpus/, and
# from ../shared/testdata (when present) the WHATWG URL cases for the URL and form parsers and
# JSONTestSuite for the JSON readers, written out at run time into build-fuzz/seeds/. What the
# fuzzer finds new stays in build-fuzz/work/<target>/; a crashing input lands in
# build-fuzz/crashes/<target>/ — fix the fault, then add the input to fuzz/corpus/<target>/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds=60
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --seconds=*) seconds="${1#*=}"; shift ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    -*) echo "unknown option: $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
case "$seconds" in ''|*[!0-9]*) echo "--seconds needs a whole number" >&2; exit 2 ;; esac

build="$root/build-fuzz"
testdata="${KESTROVA_TESTDATA_DIR:-$root/../shared/testdata}"
command -v clang++ >/dev/null || { echo "clang++ is not installed (scripts/deps.sh installs it)" >&2; exit 1; }
CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 >/dev/null

if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(sed -n '/^set(KESTROVA_FUZZ_TARGETS/,/)/p' "$root/fuzz/CMakeLists.txt" |
                         tr ' ()' '\n\n\n' | grep -v -e '^$' -e '^set$' -e '^KESTROVA_FUZZ_TARGETS$')
fi

# Seeds from the shared test data, one file per case.
seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
if [ -d "$testdata/url" ]; then
  python3 - "$testdata/url" "$seeds" <<'EOF'
import json, os, sys
src, out = sys.argv[1], sys.argv[2]
for target in ("url_parser", "form_parser"):
    os.makedirs(os.path.join(out, target), exist_ok=True)
cases = json.load(open(os.path.join(src, "urltestdata.json"), encoding="utf-8"))
n = 0
for case in cases:
    if not isinstance(case, dict) or "input" not in case:
        continue
    base = case.get("base") or ""
    with open(os.path.join(out, "url_parser", "wpt-%04d" % n), "wb") as f:
        f.write(base.encode("utf-8", "surrogatepass") + b"\n" + case["input"].encode("utf-8", "surrogatepass"))
    query = case["input"].partition("?")[2] or case["input"]
    with open(os.path.join(out, "form_parser", "wpt-%04d" % n), "wb") as f:
        f.write(query.encode("utf-8", "surrogatepass"))
    n += 1
for i, case in enumerate(json.load(open(os.path.join(src, "percent-encoding.json"), encoding="utf-8"))):
    if isinstance(case, dict):
        with open(os.path.join(out, "form_parser", "pct-%03d" % i), "wb") as f:
            f.write(case["input"].encode("utf-8", "surrogatepass"))
EOF
else
  echo "note: $testdata/url is absent; the URL and form parsers start from their own seeds only"
fi
if [ -d "$testdata/json/test_parsing" ]; then
  for target in session_reader bridge_message; do
    ln -sfn "$testdata/json/test_parsing" "$seeds/$target"
  done
fi

status=0
for target in "${targets[@]}"; do
  binary="$build/$target"
  [ -x "$binary" ] || { echo "$target: no such fuzz target" >&2; status=2; continue; }
  work="$build/work/$target"
  crashes="$build/crashes/$target"
  log="$build/logs/$target.log"
  mkdir -p "$work" "$crashes" "$(dirname "$log")"
  dirs=("$work" "$root/fuzz/corpus/$target")
  [ -d "$seeds/$target" ] && dirs+=("$seeds/$target")
  before=$(find "$crashes" -type f | wc -l)
  echo "== $target: ${seconds}s"
  # The first corpus folder takes what the run finds; the others are only read.
  "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
            -artifact_prefix="$crashes/" "${dirs[@]}" >"$log" 2>&1 || true
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  # libFuzzer's last status line: edges covered, features, inputs kept in its corpus.
  last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
  echo "   executions: ${runs:-unknown}   cov: ${cov:-?}   ft: ${ft:-?}   corpus: ${corp:-?} inputs" \
       "($(find "$work" -type f | wc -l) new)   log: $log"
  after=$(find "$crashes" -type f | wc -l)
  if [ "$after" -gt "$before" ] || grep -q -e '^==[0-9]*==ERROR' -e 'runtime error:' -e 'property failed' "$log"; then
    echo "   CRASH:"
    grep -m 5 -e 'ERROR:' -e 'runtime error:' -e 'property failed' "$log" | sed 's/^/     /'
    find "$crashes" -type f -newer "$binary" | sed 's/^/     input: /'
    status=1
  else
    echo "   no crash"
  fi
done
exit $status
