# Debian package lists, one per purpose. Sourced by ./test, ./run and ./bench.
# shellcheck shell=bash
ZORIVEL_BUILD_PACKAGES=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev libgl-dev fonts-dejavu-core
    libcpp-httplib-dev
)
ZORIVEL_TEST_PACKAGES=(
    libgtest-dev libgmock-dev
)
# ./test --sanitize: clang with its sanitizer and libFuzzer runtimes, and
# llvm-symbolizer so that reports name files and lines.
ZORIVEL_SANITIZE_PACKAGES=(
    clang-14 libclang-rt-14-dev llvm-14
)
