#!/usr/bin/env bash
# Runs the micro-benchmarks and measures the program's start-up (time to a mapped window, and its
# resident memory once the page has loaded) under Xvfb. Numbers only; nothing here passes or fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/build/bench/kestrova_bench" --benchmark_min_time=0.2
/usr/bin/python3 "$root/bench/startup.py"
/usr/bin/python3 "$root/bench/bridge_message.py"
/usr/bin/python3 "$root/bench/token_copies.py"
