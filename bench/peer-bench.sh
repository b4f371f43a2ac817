#!/usr/bin/env bash
# Tolvo beside the open LV2 plug-ins it is compared with, in one process:
# Debian's Calf transient designer and x42-dpl hosted through lilv next to
# Tolvo's built LV2 and its bare engine, on the same drum loop in blocks of 512
# and of 64 frames. Installs what it needs (BENCH_PACKAGES in
# scripts/packages.sh), builds the plug-in and the benchmark, and prints:
#
#   by default       each one's realtime factor on this thread's CPU clock and
#                    its ratio to the Calf transient designer, min / median /
#                    max over rounds that take every configuration in turn;
#   --instructions   instructions per stereo frame under callgrind, only the
#                    processing calls counted, and the same ratio.
#
# Usage: bash bench/peer-bench.sh [--instructions] [options of tolvo_peer_bench]
# The build folder is build, or TOLVO_BENCH_BUILD.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TOLVO_BENCH_BUILD:-$root/build}"
source "$root/scripts/packages.sh"
bash "$root/scripts/install-packages.sh" "${BUILD_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"

# The first build compiles the framework and the plug-in: minutes, quietly.
# A failure shows the build's own words.
if ! log="$(cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release 2>&1 &&
    cmake --build "$build" --target tolvo_peer_bench 2>&1)"; then
    echo "$log" >&2
    exit 1
fi
program="$build/bench/tolvo_peer_bench"

# No window opens. Without a display the framework inside Tolvo's LV2 reaches
# for :0, and a display some other program opened there and then closes takes
# the benchmark down; a name that is no display keeps it from connecting.
export DISPLAY=:none

if [ "${1:-}" != "--instructions" ]; then
    exec "$program" "$@"
fi
shift

# One dump per configuration, named block|frames|configuration by the program.
dumps="$(mktemp -d)"
trap 'rm -rf "$dumps"' EXIT
valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$dumps/out.%p" \
    "$program" --instructions "$@" 2>"$dumps/valgrind.log" || {
    cat "$dumps/valgrind.log" >&2
    exit 1
}
echo "instructions per stereo frame under callgrind, only the processing calls counted"
for dump in $(cd "$dumps" && ls out.*.* | sort -t. -k3 -n); do
    awk '/^desc: Trigger: Client Request: / { sub (/^desc: Trigger: Client Request: /, ""); name = $0 }
         /^(summary|totals): / { total = $2 }
         END { print name "|" total }' "$dumps/$dump"
done | awk -F'|' '
    $1 != block { block = $1; reference = $4 / $2; printf "\nblocks of %d frames%36s per frame   ratio to Calf TD\n", block, "" }
    { printf "  %-52s %9.0f %18.2f\n", $3, $4 / $2, ($4 / $2) / reference }'
