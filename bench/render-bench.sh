#!/usr/bin/env bash
# tolvo-render on long files: the realtime factor (decoding and encoding
# included, on one core) and the peak resident memory, for a 10-minute and a
# 60-minute stereo 48 kHz 24-bit WAV file, with the full report (true peaks and
# loudness of input and output) and without it (--no-meters). The processor's
# own metering is off throughout, as with no editor open.
#
# Usage: bash bench/render-bench.sh [BUILD_FOLDER] [MINUTES...]
# The build folder (default build) is configured and the two programs built if
# needed. The long files are written to a temporary folder and removed after.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
shift || true

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target tolvo_render_bench tolvo-render >/dev/null

echo "== with the full report =="
"$build/bench/tolvo_render_bench" "$@"
echo "== with --no-meters =="
TOLVO_BENCH_EXTRA=--no-meters "$build/bench/tolvo_render_bench" "$@"
