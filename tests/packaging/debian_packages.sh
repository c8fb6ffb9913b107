#!/usr/bin/env bash
# Builds the Debian packages from a copy of the source tree, unpacks them into
# a temporary root and checks them as a user's system would meet them: their
# files and fields, lintian, the hardening of every program, the menu entry,
# the metadata and the systemd units, and the installed server, started by
# systemd's socket activation, answering the installed program.
#
#   debian_packages.sh SOURCE_DIR WORK_DIR FILE_LISTS_DIR VERSION
set -euo pipefail

source_dir=$1
work=$2
lists=$3
project_version=$4

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
step() { echo "== $*"; }

# The tools this needs, each with the Debian package that holds it.
for need in dpkg-buildpackage:dpkg-dev dh:debhelper file:file lintian:lintian \
    hardening-check:devscripts desktop-file-validate:desktop-file-utils \
    appstreamcli:appstream man:man-db systemd-analyze:systemd \
    systemd-socket-activate:systemd; do
    command -v "${need%%:*}" >/dev/null ||
        fail "${need%%:*} is missing (Debian package ${need#*:}; scripts/packages.sh lists it)"
done

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
tree=$work/zorivel-$project_version
root=$work/root
mkdir -p "$tree" "$root"

# The copy holds what git would commit, uncommitted changes included, and none
# of the build trees; without git, everything but them.
step "copying the source tree"
if command -v git >/dev/null && git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # A file deleted but not yet committed is still listed; it is left out.
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' file; do
            [[ -e "$file" ]] && printf '%s\0' "$file"
        done | xargs -0 -r cp -P --parents -t "$tree")
else
    tar -C "$source_dir" --exclude=./build --exclude='./obj-*' --exclude=./.git -cf - . |
        tar -C "$tree" -xf -
fi
[[ -f "$tree/debian/rules" ]] || fail "the copy of the source tree has no debian/rules"

# The source package too, so that lintian sees debian/ as a maintainer's
# upload would show it.
# Built as another maintainer would, through the script the docs name, so
# that the override is seen in every file the build writes. A packager who
# names themselves signs the changelog entry too (dch does it), or lintian
# would take the upload for a non-maintainer's.
maintainer="Test Packager <packager@zorivel.example>"
sed -i "s/^ -- [^<]*<[^>]*>  / -- $maintainer  /" "$tree/debian/changelog"
step "ZORIVEL_PACKAGE_MAINTAINER='$maintainer' scripts/build-debian-packages (log: $work/build.log)"
started=$SECONDS
if ! (cd "$tree" && DEB_BUILD_OPTIONS="parallel=${ZORIVEL_PACKAGE_JOBS:-4} noddebs" \
    ZORIVEL_PACKAGE_MAINTAINER="$maintainer" scripts/build-debian-packages) >"$work/build.log" 2>&1; then
    tail -n 40 "$work/build.log" >&2
    fail "the package build failed"
fi
echo "built in $((SECONDS - started)) s"
# The fast tests ran inside the package build, and passed.
grep -qE '^100% tests passed, 0 tests failed out of [1-9]' "$work/build.log" ||
    fail "dh_auto_test ran no tests, or not all passed (see $work/build.log)"
grep -E '^100% tests passed' "$work/build.log"

version=$(cd "$tree" && dpkg-parsechangelog -S Version)
[[ "$version" == "$project_version" ]] ||
    fail "debian/changelog is at version $version, the project at $project_version"
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
# Where the release keeps systemd's units (debian/rules installs them there).
unitdir=$(pkg-config --variable=systemdsystemunitdir systemd)
unitdir=${unitdir#/}
[[ -n "$unitdir" ]] || fail "pkg-config finds no systemdsystemunitdir (systemd-dev on Debian 13)"
packages=(zorivel zorivel-sayings)
debs=()
for package in "${packages[@]}"; do
    deb=$work/${package}_${version}_${arch}.deb
    [[ -f "$deb" ]] || fail "no $deb"
    debs+=("$deb")
done

step "apt-get install of both packages, as install.md shows it, simulated"
# apt resolves what the packages depend on from this machine's package lists
# and says what it would do; the system itself is left as it is.
printf 'APT::Get::Simulate "true";\n' >"$work/apt-simulate.conf"
if ! plan=$(cd "$tree" && APT_CONFIG=$work/apt-simulate.conf \
    apt-get install ../zorivel_${version}_${arch}.deb ../zorivel-sayings_${version}_${arch}.deb 2>&1); then
    fail "apt-get install of the packages: $plan"
fi
for package in "${packages[@]}"; do
    grep -qE "^Inst $package " <<<"$plan" || fail "apt would not install $package: $plan"
done

step "files of each package"
for i in "${!packages[@]}"; do
    package=${packages[$i]}
    # Regular files and links only; directories follow from them.
    dpkg-deb -c "${debs[$i]}" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' |
        sort >"$work/$package.files"
    sed "s/@MULTIARCH@/$multiarch/; s|@UNITDIR@|$unitdir|" "$lists/$package.files" | sort >"$work/$package.expected"
    if ! diff -u "$work/$package.expected" "$work/$package.files"; then
        fail "$package holds other files than $lists/$package.files lists (- expected, + found)"
    fi
    dpkg-deb -x "${debs[$i]}" "$root"
done

step "the installed documentation, followed link by link"
"$lists/doc_links.sh" "$tree" "$work/doc-links" "${debs[@]}" || fail "the installed documentation"

step "control fields"
field() { dpkg-deb -f "$1" "$2"; }
relation_has() {
    # A relation field lists a package, alone or among alternatives; a library
    # under its Debian 13 name too, which the 64-bit time_t move gave a "t64"
    # (libssl3t64, libqt6core6t64).
    local deb=$1 name=$2 package=$3
    field "$deb" "$name" | tr ',|' '\n\n' | sed 's/(.*//; s/ //g' | grep -qxE "${package//./\\.}(t64)?"
}
for file in "${debs[@]}" "$work/zorivel_${version}_${arch}.changes" "$work/zorivel_${version}.dsc"; do
    [[ -f "$file" ]] || fail "no $file"
    if [[ "$file" == *.deb ]]; then
        named=$(field "$file" Maintainer)
    else
        named=$(sed -n 's/^Maintainer: //p' "$file")
    fi
    [[ "$named" == "$maintainer" ]] ||
        fail "$(basename "$file"): Maintainer '$named', not the override '$maintainer'"
done
# The C++ runtime linked into zorivel is named with its source's version.
runtime_source=$(dpkg-query -W -f='${source:Package} (= ${source:Version})' \
    "$(dpkg-query -S "$(g++ -print-file-name=libstdc++.a)" | cut -d: -f1)")
[[ "$(field "${debs[0]}" Built-Using)" == *"$runtime_source"* ]] ||
    fail "zorivel's Built-Using '$(field "${debs[0]}" Built-Using)' does not name $runtime_source"
# Where an archive files them: the server in net; the window in misc, as
# games would want its programs in /usr/games (debian/control says why).
[[ "$(field "${debs[0]}" Section)" == misc ]] || fail "zorivel is in section $(field "${debs[0]}" Section), not misc"
[[ "$(field "${debs[1]}" Section)" == net ]] || fail "zorivel-sayings is in section $(field "${debs[1]}" Section), not net"
relation_has "${debs[0]}" Recommends zorivel-sayings || fail "zorivel does not recommend zorivel-sayings"
relation_has "${debs[0]}" Depends qt6-wayland || relation_has "${debs[0]}" Recommends qt6-wayland ||
    fail "zorivel neither depends on nor recommends qt6-wayland"
relation_has "${debs[0]}" Depends libqt6widgets6 || fail "zorivel's Depends lacks the Qt it links"
relation_has "${debs[1]}" Depends libqt6core6 && fail "zorivel-sayings depends on Qt"
relation_has "${debs[0]}" Depends libssl3 || fail "zorivel's Depends lacks the OpenSSL its TLS module links"
relation_has "${debs[0]}" Recommends ca-certificates || fail "zorivel does not recommend ca-certificates"

step "maintainer scripts"
# The window's package needs none; the server's enables and starts its socket
# through debhelper's snippets and takes the enablement away again on purge.
scripts=$work/scripts
for i in "${!packages[@]}"; do
    mkdir -p "$scripts/${packages[$i]}"
    dpkg-deb -e "${debs[$i]}" "$scripts/${packages[$i]}"
done
for script in preinst postinst prerm postrm; do
    [[ ! -e "$scripts/zorivel/$script" ]] || fail "zorivel has a $script script"
done
grep -q "deb-systemd-helper enable 'zorivel-sayings.socket'" "$scripts/zorivel-sayings/postinst" ||
    fail "zorivel-sayings' postinst does not enable zorivel-sayings.socket"
grep -q "deb-systemd-invoke .*'zorivel-sayings.socket'" "$scripts/zorivel-sayings/postinst" ||
    fail "zorivel-sayings' postinst does not start zorivel-sayings.socket"
grep -q "deb-systemd-helper purge .*'zorivel-sayings.socket'" "$scripts/zorivel-sayings/postrm" ||
    fail "zorivel-sayings' postrm does not forget the socket on purge"
# The service is started by its socket; a postinst that tried to start it
# would print that it is a disabled or static unit at every install.
grep -q "zorivel-sayings.service" "$scripts/zorivel-sayings/postinst" &&
    fail "zorivel-sayings' postinst handles the service itself, not only its socket"
if grep -l ldconfig "$scripts"/*/* 2>/dev/null; then
    fail "a maintainer script runs ldconfig, though no public library is shipped"
fi

step "lintian"
lintian_out=$work/lintian.txt
changes=$work/zorivel_${version}_${arch}.changes
[[ -f "$changes" ]] || fail "no $changes"
lintian --display-info --pedantic --display-experimental --tag-display-limit 0 "$changes" \
    >"$lintian_out" 2>"$work/lintian.err" || true
cat "$lintian_out"
# Every tag down to the pedantic and experimental ones; the few overridden
# in debian/*lintian-overrides and debian/lintian/ say why there. One source
# serves both releases, so one source tag stays on Debian 13's lintian: the
# Standards-Version is the newest that Debian 12's lintian knows (a newer
# one is a warning there).
accepted='^I: zorivel source: out-of-date-standards-version 4\.6\.2 .*\(current is 4\.[7-9][.0-9]*\)$'
if grep -E '^[EWIPX]: ' "$lintian_out" | grep -qvE "$accepted"; then
    fail "lintian reports tags that are not overridden"
fi
if grep -vE '^running with root privileges is not recommended!$' "$work/lintian.err" | grep -q .; then
    cat "$work/lintian.err" >&2
    fail "lintian did not run cleanly"
fi

step "hardening"
# Every ELF file: position-independent (the programs), stack protector, full
# RELRO and immediate binding, checked in the binaries by hardening-check.
# Two of its checks cannot judge these files on Debian 12 and are checked
# otherwise or not at all:
# - fortified functions: every fortifiable call in these programs copies
#   through a pointer whose object size the compiler cannot see, or is proven
#   in bounds when compiled, so glibc calls the plain function and the check
#   reports "only unprotected functions" (its manual calls this a false alarm).
#   That every file was compiled with _FORTIFY_SOURCE=2 is read off the build's
#   compile lines below.
# - control-flow protection: Debian 12's C start files carry no CET marking,
#   so no program linked there has it.
# Debian 13's hardening-check also asks for branch protection, which is
# arm64's (-mbranch-protection); dpkg-buildflags gives amd64 none.
elf_files=()
while IFS= read -r -d '' file; do
    if [[ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" == '177ELF' ]]; then
        elf_files+=("$file")
    fi
done < <(find "$root" -type f -print0)
((${#elf_files[@]} == 5)) || fail "expected 5 ELF files, found ${#elf_files[@]}: ${elf_files[*]}"
hardening_options=(--nofortify --nocfprotection)
if grep -q -- --nobranchprotection <<<"$(hardening-check --help 2>&1)" && [[ $arch != arm64 ]]; then
    hardening_options+=(--nobranchprotection)
fi
hardening-check "${hardening_options[@]}" "${elf_files[@]}" || fail "hardening-check"

compile_commands=$(ls "$tree"/obj-*/compile_commands.json)
[[ -f "$compile_commands" ]] || fail "the package build left no compile_commands.json"
compiles=$(grep -c '"command"' "$compile_commands")
((compiles > 20)) || fail "only $compiles compile lines in $compile_commands"
for flag in -O2 -fstack-protector-strong -D_FORTIFY_SOURCE=2 -D_GLIBCXX_ASSERTIONS; do
    with=$(grep '"command"' "$compile_commands" | grep -c -- " $flag " || true)
    ((with == compiles)) || fail "$flag on only $with of $compiles compile lines"
done
echo "$compiles compile lines, each with -O2 -fstack-protector-strong -D_FORTIFY_SOURCE=2 -D_GLIBCXX_ASSERTIONS"

step "no build path in any file"
# The folders the build ran in, whole: a prefix such as /src alone is in the
# static C++ runtime's own strings.
for path in "$tree/" "$tree/obj-"; do
    if found=$(grep -rlaF -- "$path" "$root"); then
        fail "the build path $path is inside: $found"
    fi
done

step "menu entry, metadata, manual pages"
desktop=$root/usr/share/applications/org.zorivel.Zorivel.desktop
hints=$(desktop-file-validate "$desktop") || fail "desktop-file-validate: $hints"
[[ -z "$hints" ]] || fail "desktop-file-validate: $hints"
# AppStream 1.0 (Debian 13) warns of the homepage the project does not have;
# nothing else may be said.
if ! out=$(appstreamcli validate --no-net "$root/usr/share/metainfo/org.zorivel.Zorivel.metainfo.xml" 2>&1); then
    grep -E '^[WE]: ' <<<"$out" | grep -qv ': url-homepage-missing$' && fail "appstreamcli validate: $out"
    grep -q ': url-homepage-missing$' <<<"$out" || fail "appstreamcli validate: $out"
fi
grep -qx "TryExec=zorivel" "$desktop" || fail "the menu entry has no TryExec=zorivel"
for page in "$root"/usr/share/man/man1/*.1.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 "$page" 2>&1 >/dev/null)
    [[ -z "$warnings" ]] || fail "$(basename "$page"): $warnings"
done

# As installed, through man itself and a cat cache, in either order of locale.
"$lists/man_pages_alike.sh" "$root"/usr/share/man/man1/*.1.gz || fail "the installed manual pages read differently by locale"

# The files the manual pages name under FILES are where the packages put them.
for page in "$root"/usr/share/man/man1/*.1.gz; do
    for path in $(zcat "$page" | sed -n '/^\.SH FILES/,/^\.SH /p' |
        sed -n 's/^\.IR\{0,1\} \(\/usr\/share\/doc\/[^ ]*\|\/usr\/share\/zorivel\/[^ ]*\|\/lib\/systemd\/[^ ]*\).*/\1/p' |
        sed 's/\\-/-/g; s/"//g'); do
        [[ -e "$root$path" ]] || fail "$(basename "$page") names $path under FILES, which no package holds"
    done
done

step "systemd units"
# systemd-analyze resolves the units' dependencies (sockets.target,
# sysinit.target, ...) and ExecStart= inside the root it is given; the
# unpacked root gets the system's targets beside the units, in a copy.
verify_root=$work/verify-root
cp -a "$root" "$verify_root"
cp -a "/$unitdir"/*.target "$verify_root/$unitdir/"
units=("/$unitdir/zorivel-sayings.socket" "/$unitdir/zorivel-sayings.service")
# Commands of the system's own that the units run (ExecReload=/bin/kill, ...)
# come from this machine; the server itself must come from the package.
# Every command the units run comes from the package, from an Essential
# package, or from one zorivel-sayings depends on.
for command in $(sed -n 's/^Exec[A-Za-z]*=[-@:+!]*\([^ ]*\).*/\1/p' "${units[@]/#/$root}" | sort -u); do
    [[ -e "$root$command" ]] && continue
    # Debian 13's packages hold /usr/bin/kill, which /bin/kill reaches
    # through the merged /usr.
    owner=$(dpkg-query -S "$command" 2>/dev/null || dpkg-query -S "/usr$command" 2>/dev/null) ||
        fail "no package of this machine holds $command, which the units run"
    owner=$(head -n 1 <<<"$owner" | cut -d: -f1)
    [[ "$(dpkg-query -W -f='${Essential}' "$owner")" == yes ]] || relation_has "${debs[1]}" Depends "$owner" ||
        fail "the units run $command of $owner, which zorivel-sayings does not depend on"
done
for command in $(sed -n 's/^Exec[A-Za-z]*=[-@:+!]*\([^ ]*\).*/\1/p' "${units[@]/#/$root}" | sort -u); do
    if [[ ! -e "$verify_root$command" && -x "$command" && "$command" != */zorivel* ]]; then
        mkdir -p "$verify_root$(dirname "$command")"
        cp "$command" "$verify_root$command"
    fi
done
if ! out=$(systemd-analyze verify --man=no --root="$verify_root" "${units[@]}" 2>&1) || [[ -n "$out" ]]; then
    fail "systemd-analyze verify: $out"
fi
grep -qx "ListenStream=127.0.0.1:8080" "$root/$unitdir/zorivel-sayings.socket" ||
    fail "zorivel-sayings.socket does not listen on 127.0.0.1:8080, the window's built-in address"
grep -qE "^ExecStart=/usr/bin/zorivel-sayings( |$)" "$root/$unitdir/zorivel-sayings.service" ||
    fail "zorivel-sayings.service does not start /usr/bin/zorivel-sayings"

step "the installed server under systemd-socket-activate, asked by the installed zorivel"
activator_pid=
cleanup() {
    if [[ -n "$activator_pid" ]]; then
        kill "$activator_pid" 2>/dev/null || true
        wait "$activator_pid" 2>/dev/null || true
    fi
}
trap cleanup EXIT
# A random free port: systemd-socket-activate fails at once on one in use.
port=
for _ in $(seq 20); do
    candidate=$((20000 + RANDOM % 40000))
    : >"$work/activate.log"
    systemd-socket-activate -l "127.0.0.1:$candidate" "$root/usr/bin/zorivel-sayings" \
        >>"$work/activate.log" 2>&1 &
    activator_pid=$!
    for _ in $(seq 100); do
        grep -q "^Listening on 127.0.0.1:$candidate" "$work/activate.log" && break
        kill -0 "$activator_pid" 2>/dev/null || break
        sleep 0.05
    done
    if grep -q "^Listening on 127.0.0.1:$candidate" "$work/activate.log"; then
        port=$candidate
        break
    fi
    wait "$activator_pid" 2>/dev/null || true
    activator_pid=
done
[[ -n "$port" ]] || fail "systemd-socket-activate found no free port: $(cat "$work/activate.log")"

# By name, as the built-in address is: "localhost" may resolve to ::1 first,
# where nothing listens, before 127.0.0.1, where the socket is.
url=http://localhost:$port/saying/
status=0
saying=$(timeout 60 "$root/usr/bin/zorivel" --print --count 2 --url "$url" 2>"$work/zorivel.err") ||
    status=$?
((status == 0)) || fail "installed zorivel --print against $url: status $status: $(cat "$work/zorivel.err")"
lines=$(printf '%s\n' "$saying" | grep -c .)
((lines == 4)) || fail "two sayings of two lines each expected, got: $saying"
while IFS= read -r line; do
    grep -qF -- "$line" "$root/usr/share/zorivel/sayings.tsv" ||
        fail "'$line' is not in the installed collection"
done <<<"$saying"
printf '%s\n' "$saying"
# The package's own --help sends bug reports to its maintainer.
help_last=$("$root/usr/bin/zorivel" --help | tail -n 1)
[[ "$help_last" == "Report bugs to the maintainer of your zorivel package (see dpkg -s zorivel)." ]] ||
    fail "the packaged zorivel --help ends: $help_last"
echo "ok"
