#!/usr/bin/env bash
# ./run as a newcomer meets it, in a copy of the tree: it builds the release
# preset, starts the bundled server and, with no display, prints one saying;
# then the build installs for one user as docs/install.md shows.
#
#   run_script.sh SOURCE_DIR WORK_DIR
set -euo pipefail

source_dir=$(cd "$1" && pwd)
work=$2

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

rm -rf "$work"
mkdir -p "$work/tree" "$work/home"
work=$(cd "$work" && pwd)
tree=$work/tree
# What git would commit, uncommitted changes included, without build trees;
# without git, everything but them.
if command -v git >/dev/null && git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' file; do
            [[ -e "$file" ]] && printf '%s\0' "$file"
        done | xargs -0 -r cp -P --parents -t "$tree")
else
    tar -C "$source_dir" --exclude=./build --exclude='./obj-*' --exclude=./.git -cf - . | tar -C "$tree" -xf -
fi

export HOME=$work/home
unset DISPLAY WAYLAND_DISPLAY
status=0
out=$(cd "$tree" && timeout 900 ./run 2>"$work/run.err") || status=$?
((status == 0)) || fail "./run: status $status: $(tail -n 20 "$work/run.err")"
saying=$(sed -n '/^run: no display/,$p' <<<"$out" | tail -n +2)
(($(grep -c . <<<"$saying") == 2)) || fail "./run printed no saying and author: $out"
while IFS= read -r line; do
    grep -qF -- "$line" "$tree/server/collections/sayings.tsv" || fail "'$line' is not in the bundled collection"
done <<<"$saying"
printf '%s\n' "$saying"

(cd "$tree" && cmake --install build/release --prefix ~/.local) >"$work/install.log" ||
    fail "cmake --install: $(tail -n 20 "$work/install.log")"
"$HOME/.local/bin/zorivel-sayings" --version | grep -q '^zorivel-sayings ' ||
    fail "the installed zorivel-sayings does not run"
"$HOME/.local/bin/zorivel" --help | grep -q '^Usage: zorivel' || fail "the installed zorivel does not run"
echo ok
