# Debian package lists, one per purpose. Sourced by ./test, ./run, ./benchmark and docs/take-screenshot.sh.
#
# Debian 12 and Debian 13 name a few things differently. An entry says it once:
#   name        the package, the same on every release
#   a|b         the first of these the release has (its package index decides,
#               through scripts/resolve-packages), so each release gets its own
#   name?       only where the release has it
# shellcheck shell=bash

# Boost's headers: Debian 12 keeps the 1.81 it has had (its libboost-dev is
# 1.74, too old for this Beast), Debian 13 has 1.83.
ZORIVEL_BOOST_HEADERS='libboost1.81-dev|libboost1.83-dev'
ZORIVEL_BUILD_PACKAGES=(
    cmake ninja-build g++ pkgconf
    qt6-base-dev libgl-dev libxkbcommon-dev libxcb1-dev fonts-dejavu-core
    # The sayings server's HTTP engine: Boost.Asio and Boost.Beast, headers
    # only; OpenSSL 3 for https:// in the client and the server.
    "$ZORIVEL_BOOST_HEADERS" libssl-dev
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
    # Every fortune file the release ships, which the sayings server must
    # serve, and strfile, which writes their indexes. Debian 13 dropped four.
    fortune-mod fortunes fortunes-min fortunes-ru
    fortune-anarchism fortunes-bg fortunes-bofh-excuses fortunes-br fortunes-cs
    fortunes-de fortunes-debian-hints fortunes-eo fortunes-eo-ascii? fortunes-eo-iso3?
    fortunes-es fortunes-es-off fortunes-ga fortunes-it fortunes-it-off? fortunes-mario?
    fortunes-pl fortunes-zh
    # The window on real desktops: X11 window managers on Xvfb (openbox, and
    # xfwm4 on a session bus of its own), and Wayland natively (weston with
    # Qt's Wayland plugin); xprop, xwininfo, xdotool, wmctrl and ImageMagick's
    # import look at it and drive it. The accessibility bus (at-spi2-core) and
    # pyatspi read what a screen reader would.
    xvfb xauth openbox xfwm4 dbus-daemon x11-utils xdotool wmctrl imagemagick weston qt6-wayland
    at-spi2-core python3-pyatspi
    # fluxbox, whose keyboard move the window must do by hand, and Orca, whose
    # debug log says what a screen reader's user hears after a press.
    fluxbox orca
)
# Building the Debian packages (dpkg-buildpackage, which insists on
# build-essential; dpkg-shlibdeps needs `file`) and checking them: lintian,
# hardening-check from devscripts; systemd-analyze and systemd-socket-activate
# come with systemd, in the test list.
ZORIVEL_PACKAGE_PACKAGES=(
    build-essential dpkg-dev debhelper file
    lintian devscripts
    # systemd.pc, which says where the release keeps units: Debian 13's
    # systemd-dev; on Debian 12 systemd itself has it.
    systemd-dev?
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
    h2o?  # the server bench's second peer; Debian 13 has no h2o package
)
# ./test --sanitize and the clang preset: the release's own clang (Debian's
# unversioned names: clang 14 on Debian 12, 19 on Debian 13) with its
# sanitizer and libFuzzer runtimes, and llvm-symbolizer so that reports name
# files and lines.
ZORIVEL_SANITIZE_PACKAGES=(
    clang libclang-rt-dev llvm
)
# The services that packages of these lists enable when installed, which the
# command printed for root disables again (scripts/install-packages finds
# them by itself).
declare -A ZORIVEL_PACKAGE_SERVICES=(
    [nginx-light]=nginx.service
    [h2o]=h2o.service
)
