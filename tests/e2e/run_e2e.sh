#!/usr/bin/env bash
# Runs the end-to-end tests against the built program: run_e2e.sh path/to/ferrolin [TEST]
# (every test file, or the one TEST names: test_x, test_x.Class or test_x.Class.test_y),
# each test named as it runs.
set -euo pipefail
if [[ $# -lt 1 || $# -gt 2 || ! -x "$1" ]]; then
  echo "usage: $0 path/to/ferrolin [test_x[.Class[.test_y]]]" >&2
  exit 2
fi
if ! command -v tmux >/dev/null; then
  echo "run_e2e.sh: tmux is needed for the end-to-end tests" >&2
  exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
export FERROLIN_BINARY="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
# The program runs under the sanitizers in the test build; a leak report must not
# scribble over the terminal it shares with the test.
export PYTHONDONTWRITEBYTECODE=1
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
cd "$here"
if [[ $# -eq 2 ]]; then
  exec python3 -m unittest -v "${2%.py}"
fi
exec python3 -m unittest discover -v -s . -p "test_*.py"
