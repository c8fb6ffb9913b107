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
        export ZORIVEL_SETUP_USERNS=1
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
# dpkg-query: nothing is installed but what STAND_IN_INSTALLED names.
cat >"$work/bin/dpkg-query" <<'EOF'
#!/bin/bash
grep -qxF -- "${!#}" <<<"${STAND_IN_INSTALLED:-}" || exit 1
printf 'install ok installed'
EOF
# apt-cache policy: a candidate for each name STAND_IN_INDEX holds, the
# package index of the release being played.
cat >"$work/bin/apt-cache" <<'EOF'
#!/bin/bash
[[ $1 == policy ]] || exit 1
echo "$2:"
echo "  Installed: (none)"
if grep -qxF -- "$2" <<<"${STAND_IN_INDEX:-}"; then echo "  Candidate: 1.0"; else echo "  Candidate: (none)"; fi
EOF
chmod +x "$work"/bin/*
export STAND_IN_LOG=$log
export ORIGINAL_PATH=$PATH
export PATH=$work/bin:$PATH

calls() { grep -c -F -x -- "$1" "$log" || true; }

echo "== as root, no policy-rc.d of the machine's own"
: >"$log"
mkdir -p /etc/systemd/system/multi-user.target.wants
ln -s /lib/systemd/system/already.service /etc/systemd/system/multi-user.target.wants/already.service
out=$("$source_dir/scripts/ensure-packages" pkg-a systemd pkg-b systemd 2>&1) || fail "ensure-packages: $out"
echo "$out"
apt="apt-get -o DPkg::Lock::Timeout=600"
[[ $(calls "$apt update -qq") == 1 ]] || fail "not one apt-get update: $(cat "$log")"
[[ $(calls "$apt install -y -q --no-install-recommends -o APT::Status-Fd=3 pkg-a systemd pkg-b") == 1 ]] ||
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
root_command="printf \"#!/bin/sh\\nexit 101\\n\" >/usr/sbin/policy-rc.d && chmod 755 /usr/sbin/policy-rc.d"
root_command+=" && apt-get update && apt-get install -y --no-install-recommends pkg-a systemd pkg-b"
root_command+="; rm -f /usr/sbin/policy-rc.d"
grep -qxF "  su -c '$root_command'" <<<"$out" ||
    fail "no plain apt-get command for root naming each package once: $out"
grep -q "su -c.*$source_dir" <<<"$out" && fail "the command for root runs a file of the tree"
grep -qF "apt would add 3 package(s), 7.5MB to download" <<<"$out" || fail "no estimate said up front"
[[ $(calls "sudo -n true") == 1 && $(grep -c '^sudo' "$log") == 1 ]] ||
    fail "sudo was tried beyond asking whether it needs a password: $(cat "$log")"
# The command itself, as root's shell reads it: the policy it writes denies
# service starts, and it goes when the install is done.
: >"$log"
su_command=$(sed -n "s/^  su -c '\(.*\)'$/\1/p" <<<"$out")
sh -c "$su_command" || fail "the command for root failed: $su_command"
[[ $(calls "policy-rc.d answered 101") == 1 ]] || fail "its policy-rc.d did not deny the start: $(cat "$log")"
[[ ! -e /usr/sbin/policy-rc.d ]] || fail "its policy-rc.d stayed behind"

echo "== the command for root disables the services its packages enable"
: >"$log"
out=$(setsid -w "$source_dir/scripts/ensure-packages" pkg-a nginx-light 2>&1 </dev/null) && fail "went on"
grep -q "^  su -c '.*apt-get install -y --no-install-recommends pkg-a nginx-light; rm -f /usr/sbin/policy-rc.d; systemctl disable nginx.service'$" <<<"$out" ||
    fail "nginx.service is not disabled by the command for root: $out"

echo "== each release gets its own names"
# release | names its index has | names installed | what the entries resolve to
entries=('libboost1.81-dev|libboost1.83-dev' 'fortunes-mario?' clang 'fortunes-it-off?')
while IFS='|' read -r release index installed expected; do
    got=$(STAND_IN_INDEX=$(tr ' ' '\n' <<<"$index") STAND_IN_INSTALLED=$(tr ' ' '\n' <<<"$installed") \
        "$source_dir/scripts/resolve-packages" "${entries[@]}" 2>"$work/resolve.err" | paste -sd' ')
    [[ "$got" == "$expected" ]] || fail "$release: resolved to '$got', not '$expected'"
    if [[ "$expected" != *fortunes-mario* ]]; then
        grep -qF "fortunes-mario is not in this release; left out" "$work/resolve.err" ||
            fail "$release: leaving fortunes-mario out is not said"
    fi
done <<'TABLE'
Debian 12|libboost1.81-dev libboost-dev clang fortunes-mario fortunes-it-off||libboost1.81-dev fortunes-mario clang fortunes-it-off
Debian 13|libboost1.83-dev libboost-dev clang||libboost1.83-dev clang
Debian 13, 1.81 already installed|libboost1.83-dev clang|libboost1.81-dev|libboost1.81-dev clang
a fresh machine, empty index|||libboost1.81-dev clang
TABLE

echo "== ./run asks for what building and running need, ./test adds the rest"
# shellcheck source=/dev/null
source "$source_dir/scripts/packages.sh"
for script in run test; do
    out=$(cd /tmp && setsid -w "$source_dir/$script" 2>&1 </dev/null) && fail "./$script went on without its packages"
    asked=$(sed -n "s|^  su -c '.* apt-get install -y --no-install-recommends \([^;]*\);.*'$|\1|p" <<<"$out")
    [[ -n "$asked" ]] || fail "./$script printed no command: $out"
    printf '%s\n' "$asked" | tr ' ' '\n' | sort >"$work/$script.asked"
done
export STAND_IN_INDEX=
"$source_dir/scripts/resolve-packages" "${ZORIVEL_RUN_PACKAGES[@]}" 2>/dev/null | sort -u >"$work/run.expected"
"$source_dir/scripts/resolve-packages" "${ZORIVEL_DEVELOPMENT_PACKAGES[@]}" 2>/dev/null | sort -u >"$work/test.expected"
diff -u "$work/run.expected" "$work/run.asked" || fail "./run asks for other packages than building and running need"
diff -u "$work/test.expected" "$work/test.asked" || fail "./test asks for other packages than its list"
grep -qx nginx-light "$work/run.asked" && fail "./run asks for nginx-light"

echo "== another package manager holds the dpkg lock: install-packages waits for it"
# Real apt-get, in this namespace only: an index and a cache of its own with no
# sources, and a lock file of its own that a stand-in for unattended-upgrades
# holds for three seconds, the fcntl way dpkg locks.
if [[ -n "${ZORIVEL_SETUP_USERNS:-}" ]]; then
    echo "(left out: needs root, for the real apt-get)"
else
    PATH=$ORIGINAL_PATH
    mount -t tmpfs zorivel-lists /var/lib/apt/lists && mkdir -p /var/lib/apt/lists/partial
    mount -t tmpfs zorivel-cache /var/cache/apt && mkdir -p /var/cache/apt/archives/partial
    mount -t tmpfs zorivel-sources /etc/apt/sources.list.d
    [[ -e /etc/apt/sources.list ]] && mount --bind /dev/null /etc/apt/sources.list
    : >"$work/lock-frontend"
    mount --bind "$work/lock-frontend" /var/lib/dpkg/lock-frontend
    python3 -c '
import fcntl, sys, time
with open("/var/lib/dpkg/lock-frontend", "w") as lock:
    fcntl.lockf(lock, fcntl.LOCK_EX)
    print("held", flush=True)
    time.sleep(3)
' >"$work/holder.out" &
    holder=$!
    for _ in $(seq 50); do grep -q held "$work/holder.out" && break; sleep 0.1; done
    started=$SECONDS
    out=$("$source_dir/scripts/install-packages" dpkg 2>&1) || fail "install-packages failed under a held lock: $out"
    waited=$((SECONDS - started))
    wait "$holder"
    echo "$out" | grep -v '^  apt:'
    grep -qE "another package manager \(process $holder, python3\) holds /var/lib/dpkg/lock-frontend; waiting for it, at most 600 s" <<<"$out" ||
        fail "the wait is not said: $out"
    ((waited >= 2)) || fail "did not wait for the lock (${waited} s)"
fi
echo "ok"
