#!/usr/bin/env bash
# Run by doc_commands.sh inside a network and mount namespace of its own:
# runs one page's shell commands as a reader would, on the programs of
# BIN_DIR, and stops every program it started.
#
#   doc_sandbox.sh BIN_DIR WORK_DIR COMMANDS SOURCE_DIR
set -uo pipefail

bin=$1
work=$2
commands=$3
source_dir=$4

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

mkdir -p "$work/home" "$work/cwd"
ip link set lo up || fail "cannot bring up the namespace's loopback"
printf '127.0.0.1 localhost sayings.example server.local\n::1 localhost\n' >"$work/hosts"
mount --bind "$work/hosts" /etc/hosts || fail "cannot name the namespace's hosts"

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export PATH=$bin:$PATH QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY
cd "$work/cwd"
# What the pages' examples read: a collection of one's own, a skin folder.
printf 'Краткость — сестра таланта.\tАнтон Чехов\nТише едешь — дальше будешь.\tПословица\n' >mine.tsv
mkdir -p my-skin
cp "$source_dir/window/skin/stored/office2007-black/"* my-skin/
# A deck key an earlier try left readable by everyone: a recipe that makes
# the key must make the file private whatever was there, or the server
# refuses it.
printf 'not a key\n' >deck.key
chmod 644 deck.key

pids=()
stop_all() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    pids=()
}
trap stop_all EXIT

# Starts a command in the background and, for a server, waits until it says
# where it listens; sets started.
start() {
    local line=$1 log=$work/started.$((${#pids[@]} + 1)).log
    # Emptied here, not by the background job's redirection, which may come
    # after the wait below has read the last server's listening line.
    : >"$log"
    # exec: the pid is the program itself, so that stopping it stops it.
    eval "exec $line" >"$log" 2>&1 &
    started=$!
    pids+=("$started")
    [[ "$line" == zorivel-sayings* ]] || return 0
    for _ in $(seq 200); do
        grep -q '^listening on http://' "$log" && return 0
        kill -0 "$started" 2>/dev/null || fail "'$line' stopped: $(cat "$log")"
        sleep 0.05
    done
    fail "'$line' did not say where it listens: $(cat "$log")"
}

# The window's built-in address needs a server on 127.0.0.1:8080.
ensure_default_server() {
    (: </dev/tcp/127.0.0.1/8080) 2>/dev/null && return 0
    start "zorivel-sayings --port 8080"
}

where=
while IFS= read -r line; do
    if [[ "$line" == "@block "* ]]; then
        stop_all
        where=${line#@block }
        continue
    fi
    echo "$where: $line"
    case "$line" in
        *"&")
            start "${line%&}"
            ;;
        zorivel-sayings*)
            # A server that serves until stopped: it must come up, then stop.
            start "$line"
            kill -TERM "$started"
            wait "$started" || fail "$where: '$line' did not stop cleanly"
            unset 'pids[-1]'
            ;;
        "zorivel "*"--print"*)
            ensure_default_server
            eval "timeout 30 $line" >"$work/out" 2>"$work/err" || fail "$where: '$line': $(cat "$work/err")"
            # A saying and its author (which may be empty) for each press.
            (($(wc -l <"$work/out") >= 2)) || fail "$where: '$line' printed no saying: $(cat "$work/out")"
            ;;
        zorivel | "zorivel "*)
            # The window: still open after a few seconds is what a reader sees.
            ensure_default_server
            status=0
            out=$(eval "timeout 3 $line" 2>&1) || status=$?
            ((status == 124)) || fail "$where: '$line' ended with status $status: $out"
            ;;
        *)
            eval "$line" || fail "$where: '$line' failed"
            ;;
    esac
done <"$commands"
stop_all
