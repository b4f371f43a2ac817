#!/usr/bin/env bash
# tolvo-render on long files: the realtime factor (decoding and encoding
# included, on one core), the peak resident memory, and the report's meters
# (true peaks and loudness of input and output) as a share of the rest of the
# render, from runs with the full report and with --no-meters in turn. Drums
# at each length given (default 10 and 60 minutes), then noise and a steady
# -1 dBFS tone at the first length, all stereo 48 kHz 24-bit WAV files. The
# processor's own metering is off throughout, as with no editor open.
#
# Usage: bash bench/render-bench.sh [BUILD_FOLDER] [MINUTES...]
# The build folder (default build) is configured and the two programs built if
# needed. The long files are written to a temporary folder and removed after.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
shift || true
if [ $# -gt 0 ]; then lengths=("$@"); else lengths=(10 60); fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target tolvo_render_bench tolvo-render >/dev/null

"$build/bench/tolvo_render_bench" --signal drums "${lengths[@]}"
"$build/bench/tolvo_render_bench" --signal noise "${lengths[0]}"
"$build/bench/tolvo_render_bench" --signal tone "${lengths[0]}"
