#!/usr/bin/env bash
# Measures orvanta-plugin against its floors: installs what the benchmarks need, builds the
# linux tree with the benchmarks (the bench preset: build/linux), runs the whole-process
# benchmark and the micro-benchmarks, and writes latest.md, chart.svg and micro.txt into
# build/bench-results/, or into the folder --results names, such as bench/results to replace the
# committed results.
#   tools/bench.sh [--results FOLDER] [ARGUMENTS...]
# The ARGUMENTS go to the whole-process benchmark, e.g. tools/bench.sh --rounds 3.
set -euo pipefail
results=build/bench-results
if [ "${1:-}" = --results ]; then
  [ $# -ge 2 ] && [ -n "$2" ] ||
    { echo "usage: tools/bench.sh [--results FOLDER] [ARGUMENTS...]" >&2; exit 2; }
  # Named from where the caller is, before the folder changes.
  case "$2" in
    /*) results="$2" ;;
    *) results="$PWD/$2" ;;
  esac
  shift 2
fi
cd "$(dirname "$0")/.."

tools/install-deps.sh native bench
cmake --preset bench
cmake --build --preset bench

mkdir -p -- "$results"
build/linux/bench/orvanta_micro_bench --benchmark_min_time=0.1 | tee -- "$results/micro.txt"
build/linux/bench/orvanta_process_bench \
  --markdown "$results/latest.md" --svg "$results/chart.svg" "$@"
