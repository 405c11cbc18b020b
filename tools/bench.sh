#!/usr/bin/env bash
# Measures orvanta-plugin against its floors: installs what the benchmarks need, builds the
# linux tree with the benchmarks (the bench preset: build/linux), runs the whole-process
# benchmark and the micro-benchmarks, and writes bench/results/latest.md,
# bench/results/chart.svg and bench/results/micro.txt.
# Arguments go to the whole-process benchmark, e.g. tools/bench.sh --rounds 3.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh native bench
cmake --preset bench
cmake --build --preset bench

mkdir -p bench/results
build/linux/bench/orvanta_micro_bench --benchmark_min_time=0.1 | tee bench/results/micro.txt
build/linux/bench/orvanta_process_bench \
  --markdown bench/results/latest.md --svg bench/results/chart.svg "$@"
