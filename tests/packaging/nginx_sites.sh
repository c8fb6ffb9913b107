#!/usr/bin/env bash
# The nginx recipe of docs/hosting.md, run as the page writes it, on a copy
# of this machine's stock Debian /etc/nginx (the nginx-light package's), in
# a network and mount namespace of its own: with Debian's default site in
# place, the plain site put in conf.d gets no request (/saying/ is answered
# 404); once the two shipped sites are in
# sites-available, linked from sites-enabled and the default is out, nginx
# passes `nginx -t` and serves a saying over http:// and over https:// from
# two instances. The certificate is made here, from a test authority.
#
#   nginx_sites.sh SOURCE_DIR BIN_DIR WORK_DIR
set -euo pipefail

source_dir=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)
work=$3

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

if [[ "${ZORIVEL_NGINX_SITES_INSIDE:-}" != 1 ]]; then
    command -v nginx >/dev/null && [[ -d /etc/nginx/sites-enabled ]] ||
        { echo "SKIP: no Debian nginx (nginx-light) installed"; exit 77; }
    # The recipe runs as root, as the page's sudo does.
    [[ $(id -u) -eq 0 ]] || { echo "SKIP: needs root for nginx's own user and port 80"; exit 77; }
    rm -rf "$work"
    mkdir -p "$work"
    work=$(cd "$work" && pwd)
    unshare --net --mount --propagation private true 2>/dev/null ||
        { echo "SKIP: cannot make a network namespace"; exit 77; }
    exec env ZORIVEL_NGINX_SITES_INSIDE=1 unshare --net --mount --propagation private "$0" "$source_dir" "$bin" "$work"
fi

ip link set lo up
cp /etc/ssl/openssl.cnf "$work/openssl.cnf"
# Everything the recipe touches is a private copy: /etc/nginx, nginx's run,
# log and state folders, and /etc/ssl for the site's certificate paths.
cp -a /etc/nginx "$work/etc-nginx"
mount --bind "$work/etc-nginx" /etc/nginx
for dir in /var/log/nginx /var/lib/nginx /run /etc/ssl; do
    mkdir -p "$work/mnt$dir"
    [[ -d "$dir" ]] || fail "$dir is missing"
    mount --bind "$work/mnt$dir" "$dir"
done
mkdir -p /etc/ssl/certs /etc/ssl/private
cp "$work/openssl.cnf" /etc/ssl/openssl.cnf
printf '127.0.0.1 localhost sayings.example.org\n' >"$work/hosts"
mount --bind "$work/hosts" /etc/hosts

nginx_pid=
instances=()
stop_nginx() {
    [[ -s /run/nginx.pid ]] || return 0
    nginx_pid=$(cat /run/nginx.pid)
    kill -QUIT "$nginx_pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$nginx_pid" 2>/dev/null || break; sleep 0.05; done
    kill -KILL "$nginx_pid" 2>/dev/null || true
    rm -f /run/nginx.pid
}
stop_all() {
    local pid
    stop_nginx
    for pid in "${instances[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${instances[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_all EXIT

# A test authority and the site's certificate, at the paths the site names.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
    -subj /CN=zorivel-test-authority -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=sayings.example.org \
    -keyout /etc/ssl/private/sayings.example.org.key -out "$work/site.csr" 2>/dev/null
printf 'subjectAltName=DNS:sayings.example.org\n' >"$work/site.ext"
openssl x509 -req -in "$work/site.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
    -days 2 -extfile "$work/site.ext" -out /etc/ssl/certs/sayings.example.org.fullchain.pem 2>/dev/null

# Two instances, as the page starts them.
(umask 077 && od -An -N16 -tx1 /dev/urandom | tr -d ' \n' >"$work/deck.key")
for port in 8081 8082; do
    "$bin/zorivel-sayings" --port "$port" --deck-key-file "$work/deck.key" >"$work/instance.$port.log" 2>&1 &
    instances+=("$!")
done
for port in 8081 8082; do
    for _ in $(seq 200); do grep -q '^listening on' "$work/instance.$port.log" && break; sleep 0.05; done
    grep -q '^listening on' "$work/instance.$port.log" || fail "instance on $port: $(cat "$work/instance.$port.log")"
done

status_of() {
    curl -s -o "$work/page" -w '%{http_code}' --max-time 10 --cacert "$work/ca.pem" "$@" || true
}

wait_for_nginx() {
    for _ in $(seq 200); do
        [[ -s /run/nginx.pid ]] && (: </dev/tcp/127.0.0.1/80) 2>/dev/null && return 0
        sleep 0.05
    done
    fail "nginx did not come up"
}

# Debian's default site claims port 80, so the plain site put in conf.d
# answers nothing: the welcome site's 404.
cd "$source_dir"
cp packaging/nginx/zorivel-sayings.conf /etc/nginx/conf.d/
nginx
wait_for_nginx
code=$(status_of http://127.0.0.1/saying/)
[[ "$code" == 404 ]] || fail "with Debian's default site, /saying/ answered $code, not the default site's 404"
stop_nginx
rm /etc/nginx/conf.d/zorivel-sayings.conf

# The recipe, as docs/hosting.md writes it.
cp packaging/nginx/zorivel-sayings.conf /etc/nginx/sites-available/zorivel-sayings
ln -s ../sites-available/zorivel-sayings /etc/nginx/sites-enabled/
cp packaging/nginx/sites-available/zorivel-sayings-tls /etc/nginx/sites-available/
ln -s ../sites-available/zorivel-sayings-tls /etc/nginx/sites-enabled/
rm /etc/nginx/sites-enabled/default
[[ -f /etc/nginx/sites-available/default ]] || fail "taking the default out removed the file itself"
nginx -t 2>"$work/nginx-t.log" || fail "nginx -t: $(cat "$work/nginx-t.log")"

nginx
wait_for_nginx
code=$(status_of http://127.0.0.1/saying/)
[[ "$code" == 200 ]] || fail "the plain site answered /saying/ with $code"
"$bin/zorivel" --print --url http://127.0.0.1/saying/ >"$work/print.out" ||
    fail "zorivel --print over the plain site failed"
[[ $(wc -l <"$work/print.out") -eq 2 ]] || fail "zorivel --print through the plain site printed: $(cat "$work/print.out")"
code=$(status_of https://sayings.example.org/saying/)
[[ "$code" == 200 ]] || fail "the TLS site answered /saying/ with $code"
SSL_CERT_FILE=$work/ca.pem "$bin/zorivel" --print --count 3 --url https://sayings.example.org/saying/ >"$work/print.out" ||
    fail "zorivel --print over the TLS site failed"
[[ $(wc -l <"$work/print.out") -eq 6 ]] || fail "zorivel --print --count 3 printed: $(cat "$work/print.out")"
echo "ok: the default site answers 404; the shipped sites in sites-enabled serve sayings over http and https"
