#!/usr/bin/env bash
# Builds everything (release and an address/undefined-behaviour sanitizer
# build) and runs the whole test suite in both. The last lines are ctest's
# summary of the release build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/packages.sh"
bash "$root/scripts/install-packages.sh" "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

jobs="$(nproc)"

# The sanitizer build runs every test of our own code; the checks of the built
# plug-in files in outside hosts run in the release build.
sanitized="$root/build-sanitize"
cmake -S "$root" -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTOLVO_SANITIZERS=address,undefined -DTOLVO_BUILD_BENCH=OFF -DTOLVO_BUILD_TOOLS=OFF \
    -DTOLVO_BUILD_HOSTING_TESTS=OFF >/dev/null
cmake --build "$sanitized" -j "$jobs" --target tolvo_all_tests
echo "== tests under address and undefined-behaviour sanitizers =="
ctest --test-dir "$sanitized" -j "$jobs" --output-on-failure

release="$root/build"
cmake -S "$root" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$release" -j "$jobs"
echo "== tests, release build =="
ctest --test-dir "$release" -j "$jobs" --output-on-failure
