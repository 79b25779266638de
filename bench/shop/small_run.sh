#!/usr/bin/env bash
# A small run of shop-bench, so that the benchmark cannot rot: every step of the script still
# plays on the real screens, and the data it made passes the file check. No timing is judged.
#   small_run.sh SHOP_BENCH FERROLIN_FILES
set -euo pipefail
bench=$1
files=$2
dir=$(mktemp -d "${TMPDIR:-/tmp}/shop-bench-small-XXXXXX")
trap 'rm -rf "$dir"' EXIT
out=$("$bench" --orders 1000 --parts 200 --reps 5 --keep "$dir/data")
echo "$out"
# The last line is the JSON line with every figure.
last=$(printf '%s\n' "$out" | tail -n 1)
case "$last" in
  '{"orders":1000,"parts":200,'*'"goals_missed":'*'}') ;;
  *) echo "the last line is not the figures' JSON line" >&2; exit 1 ;;
esac
for base in RO_File RO_Nfile PARTS1 REORDER1; do
  "$files" check "$dir/data/$base"
done
