#!/usr/bin/env bash
# Tolvo's main job: builds the engine and renders a synthesized drum loop
# through it with a punchy setting, writing the dry and the shaped loop as WAV.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/packages.sh"
bash "$root/scripts/install-packages.sh" "${BUILD_PACKAGES[@]}"

build="$root/build-demo"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTOLVO_BUILD_TESTS=OFF -DTOLVO_BUILD_BENCH=OFF -DTOLVO_BUILD_PLUGIN=OFF >/dev/null
cmake --build "$build" --target tolvo-demo >/dev/null
"$build/tools/tolvo-demo" "${1:-$root/out}"
