#!/usr/bin/env bash
# Runs every built fuzz target for its time budget on a copy of its seed corpus.
set -euo pipefail
build=${1:-build-fuzz}
here=$(cd "$(dirname "$0")" && pwd)
shopt -s nullglob
# The readers write their scratch files (and the rebuild commits them): keep that in memory.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=${TMPDIR:-/dev/shm}
for f in "$here"/*_fuzz.cpp; do
  name=$(basename "$f" .cpp)
  bin="$build/tests/fuzz/$name"
  [ -x "$bin" ] || continue
  secs=10
  [ -f "$here/$name.seconds" ] && secs=$(cat "$here/$name.seconds")
  work=$(mktemp -d)
  [ -d "$here/corpus/$name" ] && cp -r "$here/corpus/$name/." "$work/"
  echo "fuzzing $name for ${secs}s"
  (cd "$work" && "$OLDPWD/$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=0 "$work" 2>"$work/fuzz.log") || { tail -50 "$work/fuzz.log"; exit 1; }
  rm -rf "$work"
done
echo "fuzz targets passed"
