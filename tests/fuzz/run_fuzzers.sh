#!/usr/bin/env bash
# Runs every built fuzz target for its time budget on a copy of its seed corpus, a few at a
# time (FERROLIN_FUZZ_JOBS, 4 unless set), and fails when any of them found a fault.
set -euo pipefail
build=${1:-build-fuzz}
here=$(cd "$(dirname "$0")" && pwd)
jobs=${FERROLIN_FUZZ_JOBS:-4}
shopt -s nullglob
# The readers write their scratch files (and the rebuild commits them): keep that in memory.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=${TMPDIR:-/dev/shm}
root=$(cd "$build" && pwd)
names=()
works=()
for f in "$here"/*_fuzz.cpp; do
  name=$(basename "$f" .cpp)
  bin="$root/tests/fuzz/$name"
  [ -x "$bin" ] || continue
  secs=10
  [ -f "$here/$name.seconds" ] && secs=$(cat "$here/$name.seconds")
  work=$(mktemp -d)
  mkdir "$work/corpus"
  [ -d "$here/corpus/$name" ] && cp -r "$here/corpus/$name/." "$work/corpus/"
  echo "fuzzing $name for ${secs}s"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  (
    cd "$work"
    rc=0
    "$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
      "$work/corpus" 2>"$work/fuzz.log" || rc=$?
    echo "$rc" >"$work/rc"
  ) &
  names+=("$name")
  works+=("$work")
done
wait
failed=0
for i in "${!names[@]}"; do
  work=${works[$i]}
  if [ "$(cat "$work/rc" 2>/dev/null || echo 1)" != 0 ]; then
    echo "fuzz target ${names[$i]} failed:"
    tail -50 "$work/fuzz.log"
    failed=1
  else
    rm -rf "$work"
  fi
done
[ "$failed" = 0 ] || exit 1
echo "fuzz targets passed"
