#!/usr/bin/env bash
# Every shell command that README.md and the pages under docs/ show is run.
# A block marked ```sh runs here, line by line, in a private network and
# mount namespace of its own (only its loopback, with sayings.example and
# server.local naming it), against the programs of the build, in a home and
# a folder of its own. A block marked ```sh run-by=FILE[,FILE] names the
# tests or scripts that run its commands, which must each be found in one of
# them as the page writes it (sudo aside; the version and the architecture
# may stand as ${version} and ${arch}).
#
#   doc_commands.sh SOURCE_DIR BIN_DIR WORK_DIR VERSION
set -euo pipefail

source_dir=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)
work=$3
version=$4
here=$(cd "$(dirname "$0")" && pwd)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
arch=$(dpkg --print-architecture 2>/dev/null || echo amd64)

pages=("$source_dir/README.md" "$source_dir"/docs/*.md)

# Writes the commands of one page's shell blocks, continuation lines joined
# and trailing comments dropped, as "@block LINE RUN-BY" then one command a
# line.
commands_of() {
    awk '
        function flush() { if (pending != "") { print pending; pending = "" } }
        /^```sh( |$)/ {
            inside = 1
            by = ""
            if (match($0, /run-by=[^ ]+/)) by = substr($0, RSTART + 7, RLENGTH - 7)
            print "@block " NR " " by
            next
        }
        inside && /^```/ { flush(); inside = 0; next }
        inside {
            line = $0
            if (pending != "") { sub(/^[ \t]+/, "", line); line = pending " " line; pending = "" }
            if (line ~ /\\$/) { sub(/[ \t]*\\$/, "", line); pending = line; next }
            sub(/[ \t]+#.*$/, "", line)
            if (line ~ /^[ \t]*(#|$)/) next
            print line
        }' "$1"
}

runnable=0
checked=0
for page in "${pages[@]}"; do
    name=${page#"$source_dir"/}
    list=$work/$(echo "$name" | tr / _).commands
    commands_of "$page" >"$list"
    grep -q '^@block' "$list" || continue
    block_by=
    block_line=
    : >"$list.here"
    while IFS= read -r line; do
        if [[ "$line" == "@block "* ]]; then
            read -r _ block_line block_by <<<"$line"
            [[ -z "$block_by" ]] && echo "@block $name:$block_line" >>"$list.here"
            continue
        fi
        if [[ -z "$block_by" ]]; then
            printf '%s\n' "$line" >>"$list.here"
            runnable=$((runnable + 1))
            continue
        fi
        # A command some test or script runs: find it there.
        wanted=${line#sudo }
        generic=${wanted//"$version"/'${version}'}
        generic=${generic//"_$arch.deb"/'_${arch}.deb'}
        found=
        IFS=, read -r -a runners <<<"$block_by"
        for runner in "${runners[@]}"; do
            [[ -f "$source_dir/$runner" ]] || fail "$name:$block_line: run-by names $runner, which is not in the tree"
            # A script named as its own runner (./benchmark) runs itself.
            if [[ "$wanted" == "./$runner" || "$wanted" == "./$runner "* ]] ||
                grep -qF -- "$wanted" "$source_dir/$runner" || grep -qF -- "$generic" "$source_dir/$runner"; then
                found=$runner
                break
            fi
        done
        [[ -n "$found" ]] || fail "$name:$block_line: '$line' is not run by $block_by"
        echo "$name:$block_line: '$line' is run by $found"
        checked=$((checked + 1))
    done <"$list"
    if grep -qv '^@block' "$list.here"; then
        # The page's own blocks, in a sandbox of their own.
        mkdir -p "$work/sandbox"
        if [[ $(id -u) -eq 0 ]]; then
            enter=(unshare --net --mount --propagation private)
        else
            enter=(unshare --map-root-user --net --mount --propagation private)
        fi
        "${enter[@]}" true 2>/dev/null || { echo "SKIP: cannot make a network namespace (${enter[*]})"; exit 77; }
        "${enter[@]}" "$here/doc_sandbox.sh" "$bin" "$work/sandbox/$(basename "$list")" "$list.here" "$source_dir" ||
            fail "the shell blocks of $name"
    fi
done
((runnable > 0 && checked > 0)) || fail "found $runnable commands to run and $checked run elsewhere: the pages were not read"
echo "ok: $runnable commands run here, $checked run by the tests and scripts they name"
