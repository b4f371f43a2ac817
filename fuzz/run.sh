#!/usr/bin/env bash
# Runs every libFuzzer target of a build folder for a while, as many at once as
# there are cores (or TOLVO_FUZZ_JOBS), and prints per target the executions
# run. The corpus grows in the build folder (fuzz-corpus/<target>/), starting
# from the target's seeds and kept crash inputs. A crash, a hang (10 s for one
# input), a single allocation over 64 MB or a broken rule fails the run and
# names the input to keep.
#
#   fuzz/run.sh BUILD_FOLDER SECONDS_PER_TARGET [libFuzzer options...]
#
# The build folder is one configured with clang and sanitizers that include
# fuzzer-no-link, as scripts/test.sh's sanitizer build is. TOLVO_FUZZ_TARGETS,
# a list of target names, runs those only.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "$1" && pwd)"
seconds="$2"
shift 2
jobs="${TOLVO_FUZZ_JOBS:-$(nproc)}"

manifest="$build/fuzz/targets.tsv"
if [ ! -f "$manifest" ]; then
    echo "no fuzz targets listed in $build (expected $manifest)" >&2
    exit 1
fi

# Runs one target; its one-line summary (and, on failure, the details) go to
# the target's summary file.
fuzzOne() {
    local name="$1" binary="$2" dictionary="$3" seeds="$4" regressions="$5"
    shift 5
    local corpus="$build/fuzz-corpus/$name" artifacts="$build/fuzz-artifacts/$name"
    local log="$artifacts/last-run.log" summary="$artifacts/summary.txt"
    mkdir -p "$corpus" "$artifacts"

    local seedList seed
    IFS='|' read -ra seedList <<<"$seeds"
    for seed in "${seedList[@]}" "$regressions"; do
        if [ -d "$seed" ]; then
            find "$seed" -maxdepth 1 -type f ! -name '*.md' -exec cp -n {} "$corpus/" \;
        elif [ -f "$seed" ]; then
            cp -n "$seed" "$corpus/"
        fi
    done

    local before
    before=$(find "$artifacts" -maxdepth 1 -type f ! -name last-run.log ! -name summary.txt | sort)
    if "$binary" "$corpus" -dict="$dictionary" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -malloc_limit_mb=64 -artifact_prefix="$artifacts/" -print_final_stats=1 \
        "$@" >"$log" 2>&1; then
        local runs
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
        echo "fuzz $name: ${runs:-?} executions in $seconds s, corpus of $(find "$corpus" -type f | wc -l) inputs, no failure" >"$summary"
        return 0
    fi

    {
        echo "fuzz $name: FAILED (log: $log)"
        grep -v '^#' "$log" | tail -60
        local new
        new=$(comm -13 <(echo "$before") <(find "$artifacts" -maxdepth 1 -type f ! -name last-run.log ! -name summary.txt | sort))
        if [ -n "$new" ]; then
            echo "Input(s) found; keep each in $root/fuzz/regressions/$name/ and fix the code it reaches:"
            echo "$new"
        fi
    } >"$summary"
    return 1
}

names=()
status=0
while IFS=$'\t' read -r name binary dictionary seeds regressions; do
    [ -n "$binary" ] || continue
    if [ -n "${TOLVO_FUZZ_TARGETS:-}" ] && [[ " $TOLVO_FUZZ_TARGETS " != *" $name "* ]]; then
        continue
    fi
    if [ ! -x "$binary" ]; then
        echo "fuzz $name: $binary is not built" >&2
        status=1
        continue
    fi
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n || true
    done
    rm -f "$build/fuzz-artifacts/$name/summary.txt"
    fuzzOne "$name" "$binary" "$dictionary" "$seeds" "$regressions" "$@" &
    names+=("$name")
done <"$manifest"

if [ "${#names[@]}" -eq 0 ]; then
    echo "no libFuzzer binaries in $build: configure it with clang and fuzzer-no-link among TOLVO_SANITIZERS" >&2
    exit 1
fi

wait || true
for name in "${names[@]}"; do
    summary="$build/fuzz-artifacts/$name/summary.txt"
    if [ ! -f "$summary" ] || grep -q '^fuzz [a-z_]*: FAILED' "$summary"; then
        status=1
    fi
    cat "$summary" 2>/dev/null || echo "fuzz $name: FAILED without a summary"
done
exit "$status"
