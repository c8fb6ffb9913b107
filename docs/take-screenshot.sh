#!/usr/bin/env bash
# Takes docs/screenshot.png: the window showing one saying, on a bare X server.
# Installs xvfb, xauth, xdotool and imagemagick if missing; run from a built tree:
#   docs/take-screenshot.sh [BUILD_DIR]   (default build/dev)
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -z "${ZORIVEL_IN_XVFB:-}" ]]; then
    source scripts/packages.sh
    scripts/ensure-packages "${ZORIVEL_SCREENSHOT_PACKAGES[@]}"
fi
bin=${1:-build/dev}/bin

if [[ -z "${ZORIVEL_IN_XVFB:-}" ]]; then
    ZORIVEL_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 640x480x24" "$0" "$@"
fi

ready=$(mktemp)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -f "$ready"
}
trap cleanup EXIT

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
    window=$(xdotool search --name '^Зоривель$' 2>/dev/null | head -n1 || true)
    [[ -n "$window" ]] && break
    sleep 0.05
done
[[ -n "$window" ]] || { echo "the window did not appear" >&2; exit 1; }
sleep 0.5
# The button has the focus: Enter presses it.
xdotool key --window "$window" Return
sleep 1

eval "$(xdotool getwindowgeometry --shell "$window")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage docs/screenshot.png
echo "docs/screenshot.png: ${WIDTH}x${HEIGHT}"
