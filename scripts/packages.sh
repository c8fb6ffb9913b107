# Debian package lists, one per purpose. Sourced by ./test, ./run, ./benchmark and docs/take-screenshot.sh.
# shellcheck shell=bash
ZORIVEL_BUILD_PACKAGES=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev libgl-dev libxkbcommon-dev fonts-dejavu-core
    # The sayings server's HTTP engine: Boost.Asio and Boost.Beast, headers only;
    # OpenSSL 3 for its HTTPS.
    libboost1.81-dev libssl-dev
)
ZORIVEL_TEST_PACKAGES=(
    libgtest-dev libgmock-dev
    # The character reference tables are checked against the script that
    # writes them from Python's copy of the HTML standard's tables.
    python3
    desktop-file-utils appstream man-db
    systemd nginx-light
    # Every fortune file Debian ships, which the sayings server must serve,
    # and strfile, which writes their indexes.
    fortune-mod fortunes fortunes-min fortunes-ru
    fortune-anarchism fortunes-bg fortunes-bofh-excuses fortunes-br fortunes-cs
    fortunes-de fortunes-debian-hints fortunes-eo fortunes-eo-ascii fortunes-eo-iso3
    fortunes-es fortunes-es-off fortunes-ga fortunes-it fortunes-it-off fortunes-mario
    fortunes-pl fortunes-zh
    # The window on real desktops: an X11 window manager on Xvfb, and Wayland
    # natively (weston with Qt's Wayland plugin); xprop, xwininfo, xdotool and
    # ImageMagick's import look at it and drive it.
    xvfb xauth openbox x11-utils xdotool imagemagick weston qt6-wayland
)
# Building the Debian packages (dpkg-buildpackage, which insists on
# build-essential; dpkg-shlibdeps needs `file`) and checking them: lintian,
# hardening-check from devscripts, systemd-analyze and systemd-socket-activate.
ZORIVEL_PACKAGE_PACKAGES=(
    build-essential dpkg-dev debhelper file
    lintian devscripts systemd
)
# ./run and ./test ask for the same list, so a new machine installs once.
ZORIVEL_DEVELOPMENT_PACKAGES=(
    "${ZORIVEL_BUILD_PACKAGES[@]}"
    "${ZORIVEL_TEST_PACKAGES[@]}"
    "${ZORIVEL_PACKAGE_PACKAGES[@]}"
)
ZORIVEL_SCREENSHOT_PACKAGES=(
    xvfb xauth openbox x11-utils xdotool imagemagick
)
ZORIVEL_BENCH_PACKAGES=(
    libbenchmark-dev libcurl4-openssl-dev curl fortune-mod fortunes-min
    nginx-light wrk nghttp2-client openssl util-linux
)
# ./test --sanitize: clang with its sanitizer and libFuzzer runtimes, and
# llvm-symbolizer so that reports name files and lines.
ZORIVEL_SANITIZE_PACKAGES=(
    clang-14 libclang-rt-14-dev llvm-14
)
