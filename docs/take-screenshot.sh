#!/usr/bin/env bash
# Takes docs/screenshot.png: the window showing one saying, under a window
# manager (openbox on Xvfb), as it shows on a desktop: the skin's title bar and
# no frame of the manager's around it. With "system-menu" it takes
# docs/system-menu.png instead: the same window with its system menu open, as
# a click on the title bar's icon opens it. Installs xvfb, xauth, openbox,
# x11-utils, xdotool and imagemagick if missing; run from a built tree:
#   docs/take-screenshot.sh [BUILD_DIR] [system-menu]   (default build/dev)
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -z "${ZORIVEL_IN_XVFB:-}" ]]; then
    source scripts/packages.sh
    scripts/ensure-packages "${ZORIVEL_SCREENSHOT_PACKAGES[@]}"
fi
bin=${1:-build/dev}/bin
shot=${2:-}
case "$shot" in
    "") output=docs/screenshot.png ;;
    system-menu) output=docs/system-menu.png ;;
    *) echo "usage: $0 [BUILD_DIR] [system-menu]" >&2; exit 2 ;;
esac

if [[ -z "${ZORIVEL_IN_XVFB:-}" ]]; then
    ZORIVEL_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 640x480x24" "$0" "$@"
fi

ready=$(mktemp)
config=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$ready" "$config"
}
trap cleanup EXIT

# Openbox with its stock settings, none of the user's.
XDG_CONFIG_HOME=$config openbox &
pids+=($!)
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
done

"$bin/zorivel-sayings" --host 127.0.0.1 --port 0 >"$ready" &
pids+=($!)
url=
for _ in $(seq 100); do
    url=$(sed -n 's/^listening on //p' "$ready")
    [[ -n "$url" ]] && break
    sleep 0.05
done
[[ -n "$url" ]] || { echo "the sayings server did not start" >&2; exit 1; }

"$bin/zorivel" --url "$url" &
pids+=($!)
window=
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --class zorivel 2>/dev/null | head -n1 || true)
    [[ -n "$window" ]] && break
    sleep 0.05
done
[[ -n "$window" ]] || { echo "the window did not appear" >&2; exit 1; }
sleep 0.5
# The button has the focus: Enter presses it.
xdotool key --window "$window" Return
sleep 1

eval "$(xdotool getwindowgeometry --shell "$window")"
if [[ "$shot" == system-menu ]]; then
    # A click on the icon at the title bar's left opens the menu under it;
    # the pointer then leaves, so that no item shows hot.
    xdotool mousemove "$((X + 12))" "$((Y + 12))" click 1
    sleep 0.5
    xdotool mousemove "$((X + WIDTH + 40))" "$((Y + HEIGHT + 40))"
    sleep 0.5
fi

# The window and a margin of the screen around it, which shows that no frame
# of the window manager's is drawn.
margin=12
import -window root -crop "$((WIDTH + 2 * margin))x$((HEIGHT + 2 * margin))+$((X - margin))+$((Y - margin))" \
    +repage "$output"
echo "$output: ${WIDTH}x${HEIGHT}"
