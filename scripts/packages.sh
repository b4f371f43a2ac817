# The Debian packages the build and the tests need, sourced by the scripts.
BUILD_PACKAGES=(
    ca-certificates
    cmake
    ninja-build
    g++
    pkg-config
)
TEST_PACKAGES=(
    libgtest-dev
    libgmock-dev
    libbenchmark-dev
)
