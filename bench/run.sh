#!/usr/bin/env bash
# Runs the micro-benchmarks, measures the program's start-up and footprint side by side with the
# floor (a bare GTK + WebKitGTK window on the same bundle) and Chromium in app mode, under Xvfb.
# Numbers only; nothing here passes or fails. Needs a built tree (build/).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The benchmarks run in the test desktops (tests/support).
export PYTHONPATH="$root/tests/support${PYTHONPATH:+:$PYTHONPATH}"
"$root/build/bench/kestrova_bench" --benchmark_min_time=0.2
/usr/bin/python3 "$root/bench/compare.py" "$@"
/usr/bin/python3 "$root/bench/bridge_message.py"
/usr/bin/python3 "$root/bench/token_copies.py"
