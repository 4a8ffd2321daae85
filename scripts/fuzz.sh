#!/usr/bin/env bash
# Runs every fuzz target built in BUILD (its fuzz/ folder) for SECONDS each,
# with the dictionary fuzz/quillon.dict, on a working corpus in BUILD/corpus/
# that starts from the target's seeds and regressions and keeps what earlier
# runs found (the committed corpus is never changed). Prints per target the
# executions, the coverage and the findings; a finding is saved in
# BUILD/findings/<target>/. Exit status 1 when anything was found.
#
#   scripts/fuzz.sh BUILD [SECONDS]
set -uo pipefail

build=${1:?usage: fuzz.sh BUILD [SECONDS]}
seconds=${2:-60}
source_dir=$(cd "$(dirname "$0")/.." && pwd)

targets=("$build"/fuzz/*_fuzz)
if [ ! -x "${targets[0]}" ]; then
  echo "no fuzz targets in $build/fuzz: build them first (make fuzz)" >&2
  exit 2
fi

mkdir -p "$build/logs"
summary=()
status=0
for program in "${targets[@]}"; do
  name=$(basename "$program" _fuzz)
  corpus="$build/corpus/$name"
  findings="$build/findings/$name"
  log="$build/logs/$name.log"
  mkdir -p "$corpus" "$findings"
  for seeds in "$source_dir/fuzz/corpus/$name" "$source_dir/fuzz/regressions/$name"; do
    [ -d "$seeds" ] && find "$seeds" -maxdepth 1 -type f -exec cp -n -t "$corpus" {} +
  done
  found_before=$(find "$findings" -type f | wc -l)

  echo "== $name: ${seconds}s"
  "$program" "$corpus" -dict="$source_dir/fuzz/quillon.dict" -max_total_time="$seconds" \
    -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$findings/" -print_final_stats=1 >"$log" 2>&1
  result=$?

  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  [ -n "$runs" ] || runs=$(grep -o '^#[0-9]*' "$log" | tail -n 1 | tr -d '#')
  coverage=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1 | grep -oE 'cov: [0-9]+ ft: [0-9]+')
  inputs=$(find "$corpus" -type f | wc -l)
  found=$(( $(find "$findings" -type f | wc -l) - found_before ))
  if [ "$found" -gt 0 ] || [ "$result" -ne 0 ]; then
    status=1
    newest=$(ls -t "$findings" 2>/dev/null | head -n 1)
    verdict="FOUND $found (exit $result): $findings/$newest, log $log"
  else
    verdict="nothing found"
  fi
  line=$(printf '%-20s %12s runs  %-20s %6s inputs  %s' "$name" "${runs:-?}" "${coverage:-cov: ?}" "$inputs" "$verdict")
  echo "$line"
  summary+=("$line")
done

echo
echo "Fuzzing, ${seconds}s per target:"
printf '%s\n' "${summary[@]}"
exit $status
