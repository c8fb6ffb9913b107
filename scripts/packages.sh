# Debian package lists, one per purpose. Sourced by ./test, ./run, ./benchmark and docs/take-screenshot.sh.
# shellcheck shell=bash
ZORIVEL_BUILD_PACKAGES=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev libgl-dev libxkbcommon-dev libxcb1-dev fonts-dejavu-core
    # The sayings server's HTTP engine: Boost.Asio and Boost.Beast, headers
    # only; OpenSSL 3 for https:// in the client and the server.
    libboost1.81-dev libssl-dev
)
ZORIVEL_TEST_PACKAGES=(
    libgtest-dev libgmock-dev
    # The character reference tables are checked against the script that
    # writes them from Python's copy of the HTML standard's tables.
    python3
    desktop-file-utils appstream man-db
    systemd nginx-light
    # The tests make their certificates with the openssl command line; curl
    # is the browser that asks the TLS site for HTTP/2.
    openssl curl
    # ip, for the loopback of the network namespace the docs' commands run in.
    iproute2
    # Every fortune file Debian ships, which the sayings server must serve,
    # and strfile, which writes their indexes.
    fortune-mod fortunes fortunes-min fortunes-ru
    fortune-anarchism fortunes-bg fortunes-bofh-excuses fortunes-br fortunes-cs
    fortunes-de fortunes-debian-hints fortunes-eo fortunes-eo-ascii fortunes-eo-iso3
    fortunes-es fortunes-es-off fortunes-ga fortunes-it fortunes-it-off fortunes-mario
    fortunes-pl fortunes-zh
    # The window on real desktops: X11 window managers on Xvfb (openbox, and
    # xfwm4 on a session bus of its own), and Wayland natively (weston with
    # Qt's Wayland plugin); xprop, xwininfo, xdotool, wmctrl and ImageMagick's
    # import look at it and drive it. The accessibility bus (at-spi2-core) and
    # pyatspi read what a screen reader would.
    xvfb xauth openbox xfwm4 dbus-daemon x11-utils xdotool wmctrl imagemagick weston qt6-wayland
    at-spi2-core python3-pyatspi
)
# Building the Debian packages (dpkg-buildpackage, which insists on
# build-essential; dpkg-shlibdeps needs `file`) and checking them: lintian,
# hardening-check from devscripts; systemd-analyze and systemd-socket-activate
# come with systemd, in the test list.
ZORIVEL_PACKAGE_PACKAGES=(
    build-essential dpkg-dev debhelper file
    lintian devscripts
)
# ./run: building and running. ./test adds testing and the package checks.
ZORIVEL_RUN_PACKAGES=(
    "${ZORIVEL_BUILD_PACKAGES[@]}"
)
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
