# The Debian packages the build and the tests need, sourced by the scripts.
BUILD_PACKAGES=(
    ca-certificates
    cmake
    ninja-build
    g++
    pkg-config
    # The framework and what its modules link on Linux.
    juce-modules-source
    libasound2-dev
    libfreetype-dev
    libfontconfig1-dev
    libx11-dev
    libxcomposite-dev
    libxcursor-dev
    libxext-dev
    libxinerama-dev
    libxrandr-dev
    libxrender-dev
    # Debian's framework package leaves its bundled codecs out.
    libflac-dev
    libvorbis-dev
    libogg-dev
    # tolvo-render: the fast convolution of its true-peak meter, the
    # reference its loudness meter is checked against (ITU-R BS.1770), and a
    # font for its pictures.
    libfftw3-dev
    libebur128-dev
    fonts-dejavu-core
    # Applies the repository's fixes to copies of framework files
    # (cmake/patches).
    patch
)
TEST_PACKAGES=(
    # The LV2 bundle is also checked with Debian's own LV2 tools, and read
    # and run in-process through lilv.
    jalv
    lilv-utils
    liblilv-dev
    # The bundle validated against the LV2 schemas.
    sordi
    lv2-dev
    jackd2
    # Real windows on a virtual X server, found and clicked through it, with
    # a window manager where focus, pop-ups, title bars and placement matter.
    xvfb
    xdotool
    openbox
    libgtest-dev
    libgmock-dev
    libbenchmark-dev
    # The sanitizer build and the fuzz targets: clang with its sanitizer and
    # libFuzzer runtimes, and the symbolizer that names functions in reports.
    clang
    libclang-rt-14-dev
    llvm
    # The engine under RealtimeSanitizer (clang 20 or later; bookworm-security).
    clang-22
    libclang-rt-22-dev
    # tolvo-render over many machines (scripts/render-farm.sh): GNU
    # parallel runs the jobs, rsync copies files to and from the hosts, jq
    # gathers the reports.
    parallel
    rsync
    jq
    # Ardour as a host under test: its headless Lua session tool, its Dummy
    # backend and its VST3 scanner (its video timeline, a recommendation, is
    # left out).
    ardour
)
BENCH_PACKAGES=(
    # The side-by-side benchmark (bench/peer-bench.sh): the open LV2 plug-ins
    # it compares Tolvo with, run as black boxes; lilv to host them; callgrind
    # to count instructions, and its header for the client requests.
    calf-plugins
    x42-plugins
    liblilv-dev
    valgrind
    # What configuring the build folder with its default options needs.
    libgtest-dev
    libgmock-dev
    libbenchmark-dev
)
