#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program on the data directory ./data.
# Arguments are passed on to the program (for example: ./run.sh --mono TWO).
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh
ferrolin_install "${FERROLIN_PACKAGES[@]}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DFERROLIN_TESTS=OFF >/dev/null
cmake --build build
mkdir -p data
exec ./build/src/ferrolin --data ./data "$@"
