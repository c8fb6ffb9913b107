# Debian package lists, one per purpose. Sourced by ./test, ./run, ./benchmark and docs/take-screenshot.sh.
# shellcheck shell=bash
ZORIVEL_BUILD_PACKAGES=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev libgl-dev fonts-dejavu-core
    libmicrohttpd-dev
)
ZORIVEL_TEST_PACKAGES=(
    libgtest-dev libgmock-dev
    desktop-file-utils appstream man-db
    systemd nginx-light
    # The window on real desktops: an X11 window manager on Xvfb, and Wayland
    # natively (weston with Qt's Wayland plugin); xprop, xwininfo, xdotool and
    # ImageMagick's import look at it and drive it.
    xvfb xauth openbox x11-utils xdotool imagemagick weston qt6-wayland
)
# For `cpack -G DEB`, which reads the Debian package dependencies off the
# binaries with dpkg-shlibdeps.
ZORIVEL_PACKAGE_PACKAGES=(
    dpkg-dev
)
ZORIVEL_SCREENSHOT_PACKAGES=(
    xvfb xauth openbox x11-utils xdotool imagemagick
)
ZORIVEL_BENCH_PACKAGES=(
    libbenchmark-dev libcurl4-openssl-dev curl fortune-mod fortunes-min
    nginx-light wrk util-linux
)
# ./test --sanitize: clang with its sanitizer and libFuzzer runtimes, and
# llvm-symbolizer so that reports name files and lines.
ZORIVEL_SANITIZE_PACKAGES=(
    clang-14 libclang-rt-14-dev llvm-14
)
