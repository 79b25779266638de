#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UBSan, runs every test, then
# the fuzz targets briefly.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh
ferrolin_install "${FERROLIN_PACKAGES[@]}" "${FERROLIN_TEST_PACKAGES[@]}"
FERROLIN_NO_RECOMMENDS=1 ferrolin_install "${FERROLIN_SPOOLER_PACKAGES[@]}"
jobs=$(nproc 2>/dev/null || echo 2)

# The layers run one way: a folder includes only the folders below it.
python3 scripts/check_layers.py

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFERROLIN_SANITIZE=ON >/dev/null
cmake --build build-test -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-test --output-on-failure -j "$jobs"

# Fuzz targets: built with clang, each run for a short while on its seed corpus.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERROLIN_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$jobs"
bash tests/fuzz/run_fuzzers.sh build-fuzz
