#!/usr/bin/env bash
# The manual pages read through man itself, with a cat cache of their own,
# as man-db serves them on a user's system: whichever locale formats a page
# first, man-db keeps that rendering in its cache and hands it to every later
# reader, converted to their locale. So each page must read the same, word for
# word and character for character, in the C locale and in UTF-8, in either
# order, and with no character that a conversion would have to guess at.
#
#   man_pages_alike.sh PAGE...     (NAME.1 or NAME.1.gz)
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
(($# > 0)) || fail "no manual page given"
command -v man >/dev/null || fail "man is missing (Debian package man-db)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/man/man1"
names=()
for page in "$@"; do
    [[ -f "$page" ]] || fail "no manual page $page"
    cp "$page" "$work/man/man1/"
    name=$(basename "$page")
    names+=("${name%%.1*}")
done
# man-db's own configuration for this tree alone: its cat pages go to a
# directory of this run, never to /var/cache/man.
printf 'MANDB_MAP\t%s\t%s\n' "$work/man" "$work/cat" >"$work/man.conf"
locales=(C C.UTF-8)

# read LOCALE NAME OUT: the page as man shows it to a reader in LOCALE, at
# the width man-db keeps cat pages for; anything on standard error fails.
read_page() {
    local locale=$1 name=$2 out=$3
    if ! env -u MANOPT -u MANPATH -u MANSECT -u LANGUAGE -u MAN_KEEP_FORMATTING \
        LC_ALL="$locale" MANWIDTH=80 MANPAGER=cat PAGER=cat \
        man -C "$work/man.conf" -M "$work/man" 1 "$name" >"$out" 2>"$out.err"; then
        fail "man $name in $locale: $(cat "$out.err")"
    fi
    [[ ! -s "$out.err" ]] || fail "man $name in $locale: $(cat "$out.err")"
    [[ -s "$out" ]] || fail "man $name in $locale showed nothing"
}
reset_cache() {
    rm -rf "$work/cat"
    mkdir -p "$work/cat/cat1"
}

for name in "${names[@]}"; do
    # Each locale's reading with nothing cached before it.
    for locale in "${locales[@]}"; do
        reset_cache
        read_page "$locale" "$name" "$work/$name.$locale.fresh"
        [[ -f "$work/cat/cat1/$name.1.gz" ]] ||
            fail "man-db kept no cat page of $name, so the cache is not what is being read"
        # Plain printable ASCII: nothing that a reader in another locale
        # would get transliterated or as a question mark.
        if LC_ALL=C grep -naP '[^\x20-\x7e]' "$work/$name.$locale.fresh" >"$work/stray"; then
            fail "man $name in $locale shows characters other than printable ASCII:
$(head -n 5 "$work/stray")"
        fi
    done
    cmp -s "$work/$name.C.fresh" "$work/$name.C.UTF-8.fresh" ||
        fail "man $name reads differently in the C locale and in UTF-8:
$(diff "$work/$name.C.fresh" "$work/$name.C.UTF-8.fresh" | head -n 20)"
    # Each order of readers through one cache: the second reader sees what
    # the first one's locale left there.
    for first in "${locales[@]}"; do
        for second in "${locales[@]}"; do
            [[ "$first" != "$second" ]] || continue
            reset_cache
            read_page "$first" "$name" "$work/$name.first"
            read_page "$second" "$name" "$work/$name.second"
            cmp -s "$work/$name.$second.fresh" "$work/$name.second" ||
                fail "man $name in $second after a reader in $first differs from its own reading:
$(diff "$work/$name.$second.fresh" "$work/$name.second" | head -n 20)"
        done
    done
    echo "$name: the same in C and UTF-8, in either order through man-db's cat cache"
done
echo ok
