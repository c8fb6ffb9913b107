#!/usr/bin/env bash
# The three programs behave alike on the command line: --help on standard
# output with status 0, --version, a wrong command line with status 2, and
# every error one line that starts with the program's name and names the file
# or folder it is about. Run on the programs of the build tree, with a home
# of its own.
#
#   tools_alike.sh BIN_DIR MAN_DIR VERSION SOURCE_DIR
set -euo pipefail

bin=$(cd "$1" && pwd)
man_dir=$2
version=$3
source_dir=$4

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
mkdir -p "$HOME"

# run NAME ARGS...: sets status, out and err.
run() {
    status=0
    # A bounded wait: a server that starts by mistake fails the case, not the run.
    timeout 30 "$bin/$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
    out=$(cat "$work/out")
    err=$(cat "$work/err")
}

programs=(zorivel zorivel-sayings zorivel-skin-pack)
for program in "${programs[@]}"; do
    [[ -x "$bin/$program" ]] || fail "$bin/$program is not built"
    run "$program" --help
    ((status == 0)) || fail "$program --help: status $status"
    [[ "$out" == Usage:\ $program* ]] || fail "$program --help: standard output does not start with its usage: $out"
    [[ -z "$err" ]] || fail "$program --help wrote to standard error: $err"

    run "$program" --version
    ((status == 0)) || fail "$program --version: status $status"
    [[ "$(head -n 1 <<<"$out")" == "$program $version" ]] || fail "$program --version: '$out'"

    run "$program" --no-such-option
    ((status == 2)) || fail "$program --no-such-option: status $status"
    [[ "$err" == "$program: "* ]] || fail "$program --no-such-option: '$err' does not start with '$program: '"
done

# Errors about a file or folder name it, after the program's name.
# expect_error PROGRAM STATUS NEEDLE ARGS...
expect_error() {
    local program=$1 want=$2 needle=$3
    shift 3
    run "$program" "$@"
    ((status == want)) || fail "$program $*: status $status, not $want ($err)"
    [[ "$err" == "$program: "* ]] || fail "$program $*: '$err' does not start with '$program: '"
    [[ "$err" == *"$needle"* ]] || fail "$program $*: '$err' does not name $needle"
}
mkdir -p "$work/skin"
printf 'BM' >"$work/skin/Master.bmp"
expect_error zorivel-skin-pack 1 "$work/skin: the folder holds no Options.dat" "$work/skin" "$work/out.asz"
expect_error zorivel-skin-pack 1 "$work/no-skin" "$work/no-skin" "$work/out.asz"
expect_error zorivel-sayings 1 "$work/none.tsv" --sayings "$work/none.tsv"
printf 'saying\tauthor\nsaying without a tab\n' >"$work/bad.tsv"
expect_error zorivel-sayings 1 "$work/bad.tsv:2" --sayings "$work/bad.tsv"

# A broken configuration file stops every run that would fetch, --url or not;
# --help still answers.
mkdir -p "$XDG_CONFIG_HOME/zorivel"
conf=$XDG_CONFIG_HOME/zorivel/zorivel.conf
printf 'url=http://127.0.0.1:1/saying/\ncolour=blue\n' >"$conf"
expect_error zorivel 2 "$conf:2: unknown setting" --print
expect_error zorivel 2 "$conf:2: unknown setting" --print --url http://127.0.0.1:1/saying/
expect_error zorivel 2 "$conf:2: unknown setting" --url http://127.0.0.1:1/saying/ -platform offscreen
run zorivel --help
((status == 0)) || fail "zorivel --help with a broken configuration: status $status"
rm "$conf"

# A source build sends bug reports to the project, not to a package.
run zorivel --help
[[ "$(tail -n 1 <<<"$out")" == "Report bugs to: Zorivel developers <"*"@"*">" ]] ||
    fail "zorivel --help of a source build ends: $(tail -n 1 <<<"$out")"

# One default for --threads, said alike in the help and the manual page.
run zorivel-sayings --help
help_threads=$(tr -s ' \n' ' ' <<<"$out" | grep -o -- '--threads N[^)]*)')
[[ "$help_threads" == *"one per processor the server may run on, at most 16)" ]] ||
    fail "zorivel-sayings --help: $help_threads"
page=$man_dir/zorivel-sayings.1
tr -s ' \n' ' ' <"$page" | grep -qF "(default: one for each processor the server may run on, at most 16)" ||
    fail "$page does not give the same default for --threads"

# The manual pages read in any locale: no glyph lost in the C locale, and the
# Russian names in Latin letters.
for page in "$man_dir"/*.1; do
    warnings=$(LC_ALL=C MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [[ -z "$warnings" ]] || fail "$(basename "$page") in the C locale: $warnings"
done
text=$(LC_ALL=C MANWIDTH=200 man -l "$man_dir/zorivel.1" 2>/dev/null)
grep -qF 'titled "Zorivel"' <<<"$text" || fail "zorivel(1) in the C locale lost the window's title"
grep -qF "\"Sgenerirovat'\"" <<<"$text" || fail "zorivel(1) in the C locale lost the button's caption"
grep -qF '""' <<<"$text" && fail "zorivel(1) in the C locale shows an empty quotation"
# The same words in every locale, through man-db's cat cache in either order.
"$source_dir/tests/packaging/man_pages_alike.sh" "$man_dir"/*.1 || fail "the manual pages read differently by locale"

# The skin packer's example, as the manual page gives it, on a fresh account.
mkdir -p "$HOME/my-skin"
cp "$source_dir/window/skin/stored/office2007-black/"* "$HOME/my-skin/"
example=$(sed -n '/^\.SH EXAMPLES/,/^\.SH/p' "$man_dir/zorivel-skin-pack.1" | sed -n '/^\.nf/,/^\.fi/p' |
    sed '/^\.nf/d; /^\.fi/d; s/\\-/-/g; s/\\e/\\/g')
[[ -n "$example" ]] || fail "no example in zorivel-skin-pack(1)"
(cd "$HOME" && PATH=$bin:$PATH bash -euo pipefail -c "$example") ||
    fail "the example of zorivel-skin-pack(1) failed: $example"
[[ -s "$HOME/.local/share/zorivel/skins/Office2007 Black (internal).asz" ]] ||
    fail "the example of zorivel-skin-pack(1) wrote no skin file"
echo ok
