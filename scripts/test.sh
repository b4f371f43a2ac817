#!/usr/bin/env bash
# Builds everything and runs every check, the release build last, so the last
# lines are ctest's summary of the release build:
#
#   1. address and undefined-behaviour sanitizers (clang): every test of our
#      own code, then a short, time-bounded run of each fuzz target, which
#      link the same sanitized shared code;
#   2. thread sanitizer: the audio thread against the message thread;
#   3. realtime sanitizer (clang-22): the engine's processing;
#   4. release: everything, the checks of the built plug-ins in real hosts
#      included.
#
# Build folders and the fuzzing time can be moved or changed through
# TOLVO_SANITIZE_BUILD, TOLVO_TSAN_BUILD, TOLVO_RTSAN_BUILD, TOLVO_RELEASE_BUILD
# and TOLVO_FUZZ_SECONDS (per target).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/packages.sh"
bash "$root/scripts/install-packages.sh" "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

jobs="$(nproc)"
sanitized="${TOLVO_SANITIZE_BUILD:-$root/build-sanitize}"
threads="${TOLVO_TSAN_BUILD:-$root/build-tsan}"
realtime="${TOLVO_RTSAN_BUILD:-$root/build-rtsan}"
release="${TOLVO_RELEASE_BUILD:-$root/build}"
fuzzSeconds="${TOLVO_FUZZ_SECONDS:-20}"

# Each stage says how long it took, so a slow suite shows where its time goes.
stageStart=$SECONDS
stageDone() {
    echo "-- $1 took $((SECONDS - stageStart)) s"
    stageStart=$SECONDS
}

# A build folder configured earlier with another compiler cannot switch; it
# starts again.
useCompiler() {
    local folder="$1" compiler="$2"
    if [ -f "$folder/CMakeCache.txt" ] &&
        ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=.*/$compiler\$" "$folder/CMakeCache.txt"; then
        rm -rf "$folder/CMakeCache.txt" "$folder/CMakeFiles"
    fi
}

# The sanitized builds optimise lightly and keep line tables only: the
# framework's sources compile in a third of the time, and reports still name
# files and lines.
sanitizedFlags=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG"
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
    # GCC's warning names in the shared flags are unknown to clang.
    -DCMAKE_CXX_FLAGS=-Wno-unknown-warning-option
    -DTOLVO_BUILD_BENCH=OFF -DTOLVO_BUILD_TOOLS=OFF -DTOLVO_BUILD_HOSTING_TESTS=OFF)

# 1. Every test of our own code under address and undefined-behaviour
# sanitizers; fuzzer-no-link adds the coverage the fuzz targets feed on, so
# they and the tests share one sanitized build of the framework.
useCompiler "$sanitized" clang++
cmake -S "$root" -B "$sanitized" "${sanitizedFlags[@]}" \
    -DTOLVO_SANITIZERS=address,undefined,fuzzer-no-link >/dev/null
cmake --build "$sanitized" -j "$jobs" --target tolvo_all_tests
stageDone "the sanitized build"
echo "== tests under address and undefined-behaviour sanitizers =="
ctest --test-dir "$sanitized" -j "$jobs" --output-on-failure
stageDone "the sanitized tests"
echo "== fuzzing, ${fuzzSeconds} s per target =="
bash "$root/fuzz/run.sh" "$sanitized" "$fuzzSeconds"
stageDone "fuzzing"

# 2. The concurrency test under ThreadSanitizer; only it and what it needs are
# built.
useCompiler "$threads" clang++
cmake -S "$root" -B "$threads" "${sanitizedFlags[@]}" -DTOLVO_SANITIZERS=thread >/dev/null
cmake --build "$threads" -j "$jobs" --target concurrency_tests
echo "== audio thread against message thread under ThreadSanitizer =="
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$threads/tests/tsan/concurrency_tests"
stageDone "ThreadSanitizer's build and run"

# 3. The engine under RealtimeSanitizer, a project of its own.
useCompiler "$realtime" clang++-22
cmake -S "$root/tests/rtsan" -B "$realtime" -G Ninja -DCMAKE_CXX_COMPILER=clang++-22 >/dev/null
cmake --build "$realtime" -j "$jobs"
echo "== engine under RealtimeSanitizer =="
ctest --test-dir "$realtime" --output-on-failure
stageDone "RealtimeSanitizer's build and run"

# 4. Release: everything, the plug-in files and their checks in real hosts
# included.
cmake -S "$root" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$release" -j "$jobs"
stageDone "the release build"
echo "== tests, release build =="
ctest --test-dir "$release" -j "$jobs" --output-on-failure
