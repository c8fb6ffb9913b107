#!/usr/bin/env bash
# The set-up path of ./run and ./test against stand-ins for apt-get, systemctl,
# dpkg-query, sudo and id that record what they are asked, in a private mount
# namespace whose /etc/systemd/system and /usr/sbin are empty folders of its
# own: one apt-get trip per script, each package once, service starts denied
# during the install, units the install enabled disabled again and the ones
# enabled before left alone, and, without root or a terminal, the one command
# to run as root.
#
#   setup_scripts.sh SOURCE_DIR WORK_DIR
set -euo pipefail

source_dir=$(cd "$1" && pwd)
work=$2

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# A mount namespace of its own, as root or, for a user, as root of a user
# namespace; exit code 77 (skipped) where neither is allowed.
if [[ -z "${ZORIVEL_SETUP_NAMESPACE:-}" ]]; then
    if [[ $(id -u) -eq 0 ]]; then
        enter=(unshare --mount --propagation private)
    else
        enter=(unshare --map-root-user --mount --propagation private)
    fi
    if ! "${enter[@]}" true 2>/dev/null; then
        echo "SKIP: cannot make a mount namespace here (${enter[*]})"
        exit 77
    fi
    ZORIVEL_SETUP_NAMESPACE=1 exec "${enter[@]}" "$0" "$@"
fi

rm -rf "$work"
mkdir -p "$work/bin"
work=$(cd "$work" && pwd)
log=$work/calls.log
mount -t tmpfs zorivel-units /etc/systemd/system 2>/dev/null ||
    { mkdir -p /etc/systemd/system && mount -t tmpfs zorivel-units /etc/systemd/system; }
mount -t tmpfs zorivel-sbin /usr/sbin

# apt-get: records each call; the install plays a package whose postinst
# enables three units (one already enabled before) and asks policy-rc.d
# whether it may start them, as deb-systemd-invoke does.
cat >"$work/bin/apt-get" <<'EOF'
#!/bin/bash
echo "apt-get $*" >>"$STAND_IN_LOG"
case " $* " in
    *" -s "*) for p in "$@"; do [[ $p == -* || $p == install ]] || echo "Inst $p (1.0 Debian:12)"; done ;;
    *" --print-uris "*) for p in "$@"; do [[ $p == -* || $p == install ]] || echo "'http://deb/$p.deb' $p.deb 2500000 MD5Sum:0"; done ;;
    *" --assume-no "*)
        echo "0 upgraded, 3 newly installed, 0 to remove and 0 not upgraded."
        echo "Need to get 7,500 kB of archives."
        echo "After this operation, 21.0 MB of additional disk space will be used."
        echo "Abort."
        exit 1 ;;
    *" install "*)
        if [[ -x /usr/sbin/policy-rc.d ]]; then
            /usr/sbin/policy-rc.d nginx.service start
            echo "policy-rc.d answered $?" >>"$STAND_IN_LOG"
        else
            echo "policy-rc.d missing" >>"$STAND_IN_LOG"
        fi
        mkdir -p /etc/systemd/system/multi-user.target.wants /etc/systemd/system/sockets.target.wants
        ln -sf /lib/systemd/system/nginx.service /etc/systemd/system/multi-user.target.wants/nginx.service
        ln -sf /lib/systemd/system/demo.socket /etc/systemd/system/sockets.target.wants/demo.socket
        ln -sf /lib/systemd/system/already.service /etc/systemd/system/multi-user.target.wants/already.service
        ln -sf /lib/systemd/system/demo-daemon.service /etc/systemd/system/demod.service ;;
esac
exit 0
EOF
# systemctl: records and does what disable does to the links.
cat >"$work/bin/systemctl" <<'EOF'
#!/bin/bash
echo "systemctl $*" >>"$STAND_IN_LOG"
unit=${!#}
if [[ $1 == disable ]]; then
    find /etc/systemd/system -type l \( -name "$unit" -o -lname "*/$unit" \) -delete
fi
EOF
# dpkg-query: nothing is installed.
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
chmod +x "$work"/bin/*
export STAND_IN_LOG=$log
export PATH=$work/bin:$PATH

calls() { grep -c -F -x -- "$1" "$log" || true; }

echo "== as root, no policy-rc.d of the machine's own"
: >"$log"
mkdir -p /etc/systemd/system/multi-user.target.wants
ln -s /lib/systemd/system/already.service /etc/systemd/system/multi-user.target.wants/already.service
out=$("$source_dir/scripts/ensure-packages" pkg-a systemd pkg-b systemd 2>&1) || fail "ensure-packages: $out"
echo "$out"
[[ $(calls "apt-get update -qq") == 1 ]] || fail "not one apt-get update: $(cat "$log")"
[[ $(calls "apt-get install -y -qq --no-install-recommends pkg-a systemd pkg-b") == 1 ]] ||
    fail "not one install of each package once: $(cat "$log")"
[[ $(grep -c '^apt-get .*install' "$log") == 2 ]] || fail "more installs than the plan and one: $(cat "$log")"
grep -qF "apt: 0 upgraded, 3 newly installed" <<<"$out" || fail "apt's count not said before the install"
grep -qF "apt: Need to get 7,500 kB" <<<"$out" || fail "apt's size not said before the install"
[[ $(calls "policy-rc.d answered 101") == 1 ]] || fail "service starts were not denied: $(cat "$log")"
[[ ! -e /usr/sbin/policy-rc.d ]] || fail "the install left its policy-rc.d behind"
for unit in nginx.service demo.socket demo-daemon.service; do
    [[ $(calls "systemctl disable --quiet $unit") == 1 ]] || fail "$unit was not disabled: $(cat "$log")"
done
grep -q "disable.*already.service" "$log" && fail "already.service, enabled before, was disabled"
left=$(cd /etc/systemd/system && find . -type l | sort)
[[ "$left" == "./multi-user.target.wants/already.service" ]] || fail "links left: $left"

echo "== as root, with the machine's own policy-rc.d"
: >"$log"
printf '#!/bin/sh\n# the machine'"'"'s own\nexit 0\n' >/usr/sbin/policy-rc.d
chmod 755 /usr/sbin/policy-rc.d
before=$(sha256sum </usr/sbin/policy-rc.d)
"$source_dir/scripts/install-packages" pkg-a >/dev/null || fail "install-packages failed"
[[ $(calls "policy-rc.d answered 0") == 1 ]] || fail "the machine's policy-rc.d was not the one asked"
[[ "$(sha256sum </usr/sbin/policy-rc.d)" == "$before" ]] || fail "the machine's policy-rc.d changed"
rm /usr/sbin/policy-rc.d

# id: a user of the sudo group; sudo: would need a password.
cat >"$work/bin/id" <<'EOF'
#!/bin/sh
case "$1" in -u) echo 1000 ;; -nG) echo "user sudo" ;; *) echo "uid=1000(user)" ;; esac
EOF
printf '#!/bin/sh\necho "sudo $*" >>"$STAND_IN_LOG"\nexit 1\n' >"$work/bin/sudo"
chmod +x "$work/bin/id" "$work/bin/sudo"

echo "== a sudo user without a terminal"
: >"$log"
status=0
out=$(setsid -w "$source_dir/scripts/ensure-packages" pkg-a systemd pkg-b systemd 2>&1 </dev/null) ||
    status=$?
echo "$out"
((status == 1)) || fail "status $status, not 1"
grep -q "no terminal" <<<"$out" || fail "does not say that there is no terminal"
grep -qxF "  su -c '$source_dir/scripts/install-packages pkg-a systemd pkg-b'" <<<"$out" ||
    fail "no su -c command naming each package once"
grep -qF "apt would add 3 package(s), 7.5MB to download" <<<"$out" || fail "no estimate said up front"
[[ $(calls "sudo -n true") == 1 && $(grep -c '^sudo' "$log") == 1 ]] ||
    fail "sudo was tried beyond asking whether it needs a password: $(cat "$log")"

echo "== ./run asks for what building and running need, ./test adds the rest"
# shellcheck source=/dev/null
source "$source_dir/scripts/packages.sh"
for script in run test; do
    out=$(cd /tmp && setsid -w "$source_dir/$script" 2>&1 </dev/null) && fail "./$script went on without its packages"
    asked=$(sed -n "s|^  su -c '$source_dir/scripts/install-packages \(.*\)'$|\1|p" <<<"$out")
    [[ -n "$asked" ]] || fail "./$script printed no command: $out"
    printf '%s\n' "$asked" | tr ' ' '\n' | sort >"$work/$script.asked"
done
printf '%s\n' "${ZORIVEL_RUN_PACKAGES[@]}" | sort -u >"$work/run.expected"
printf '%s\n' "${ZORIVEL_DEVELOPMENT_PACKAGES[@]}" | sort -u >"$work/test.expected"
diff -u "$work/run.expected" "$work/run.asked" || fail "./run asks for other packages than building and running need"
diff -u "$work/test.expected" "$work/test.asked" || fail "./test asks for other packages than its list"
grep -qx nginx-light "$work/run.asked" && fail "./run asks for nginx-light"
echo "ok"
