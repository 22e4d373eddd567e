#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang-14, ASan and UBSan in
# out/fuzz, apart from the normal build, and runs them.
#   scripts/fuzz.sh [seconds]   each target that long (default 60); the corpus
#                               grows in out/fuzz/corpus/<target>, logs in out/fuzz/logs
#   scripts/fuzz.sh --check     replays the seeds and the kept findings, then a
#                               short bounded run of each (the test stage)
# FUZZ_TARGETS="bridge_call printer_frame" picks targets.
set -euo pipefail
cd "$(dirname "$0")/.."
read -r -a targets <<<"${FUZZ_TARGETS:-content_answer assettool_page bridge_call backoffice_request printer_frame printer_template}"
mode=run seconds=60
case "${1:-}" in
  --check) mode=check ;;
  "") ;;
  *) seconds=$1 ;;
esac

out=out/fuzz
if [ ! -f "$out/build.ninja" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$out" -G Ninja -DORVELIN_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVELIN_WEB_DIST="$PWD/build/tests/fixture_dist" >/dev/null
fi
cmake --build "$out" --target "${targets[@]/#/fuzz_}"

mkdir -p "$out/artifacts" "$out/logs"
status=0
for t in "${targets[@]}"; do
  bin=$out/fuzz/fuzz_$t seeds=fuzz/corpus/$t found=fuzz/regressions/$t
  opts=(-artifact_prefix="$out/artifacts/$t-" -print_final_stats=1)
  if [ "$mode" = check ]; then
    kept=()
    [ -d "$found" ] && mapfile -t kept < <(find "$found" -type f | sort)
    work=$(mktemp -d)
    # The kept findings one by one, then new inputs from the seeds (fixed seed, bounded).
    if { ((${#kept[@]} == 0)) || "$bin" "${opts[@]}" "${kept[@]}"; } >"$out/logs/$t.check.log" 2>&1 &&
       "$bin" "${opts[@]}" -seed=1 -runs="${FUZZ_RUNS:-5000}" "$work" "$seeds" >>"$out/logs/$t.check.log" 2>&1; then
      echo "$t: ok (${#kept[@]} kept findings replayed)"
    else
      echo "$t: FAILED, see $out/logs/$t.check.log"; tail -30 "$out/logs/$t.check.log"; status=1
    fi
    rm -rf "$work"
  else
    mkdir -p "$out/corpus/$t"
    # A smaller quarantine: much less time spent returning freed memory to the system.
    if ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=32} nice "$bin" "${opts[@]}" -max_total_time="$seconds" \
         "$out/corpus/$t" "$seeds" >"$out/logs/$t.log" 2>&1; then result=ok; else result="FAILED, see $out/logs/$t.log"; status=1; fi
    echo "$t: $(awk '/stat::number_of_executed_units/ {print $2}' "$out/logs/$t.log") executions, $result"
  fi
done
exit $status
