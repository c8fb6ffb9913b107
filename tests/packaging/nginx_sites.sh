#!/usr/bin/env bash
# The nginx recipes of docs/hosting.md and of the shipped sites' own headers,
# each run as written and in the order written, on a copy of this machine's
# stock Debian /etc/nginx (the nginx-light package's), in a network and mount
# namespace of its own: with Debian's default site in place, the plain site
# put in conf.d gets no request (/saying/ is answered 404); the TLS site as
# shipped fails `nginx -t` until it is edited; once the two sites are in
# sites-available, the TLS one edited, linked from sites-enabled and the
# default is out, nginx passes `nginx -t` and serves a saying over http://
# and over https:// from two instances. The certificate is made here, from a
# test authority, at paths of its own, as a reader's would be.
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
    # The recipe runs as root, as the page's sudo does. Asked first: a
    # user's PATH has no /usr/sbin, where nginx is, and would name the
    # wrong reason.
    [[ $(id -u) -eq 0 ]] || { echo "SKIP: needs root for nginx's own user and port 80"; exit 77; }
    PATH=$PATH:/usr/sbin command -v nginx >/dev/null && [[ -d /etc/nginx/sites-enabled ]] ||
        { echo "SKIP: no Debian nginx (nginx-light) installed"; exit 77; }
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
printf '127.0.0.1 localhost sayings.test\n' >"$work/hosts"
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

# A test authority and the site's certificate for the host sayings.test, at
# paths of a reader's own, not the placeholders the shipped site names.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
    -subj /CN=zorivel-test-authority -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=sayings.test \
    -keyout /etc/ssl/private/sayings.test.key -out "$work/site.csr" 2>/dev/null
printf 'subjectAltName=DNS:sayings.test\n' >"$work/site.ext"
openssl x509 -req -in "$work/site.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
    -days 2 -extfile "$work/site.ext" -out /etc/ssl/certs/sayings.test.fullchain.pem 2>/dev/null

# The reader at the editor that the recipes open: the host name and the two
# certificate paths replaced with this machine's own.
sudoedit() {
    [[ $# -eq 1 && -f "$1" ]] || fail "sudoedit $*: not one file of the recipe"
    sed -i -e 's|^\( *server_name \).*;|\1sayings.test;|' \
        -e 's|^\( *ssl_certificate \).*;|\1/etc/ssl/certs/sayings.test.fullchain.pem;|' \
        -e 's|^\( *ssl_certificate_key \).*;|\1/etc/ssl/private/sayings.test.key;|' "$1"
    grep -q 'server_name sayings.test;' "$1" || fail "sudoedit $1: no server_name line to edit"
}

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

# The TLS site as shipped names certificate files that are not here: nginx
# -t refuses it, so the recipes must edit it before they check.
cp packaging/nginx/sites-available/zorivel-sayings-tls /etc/nginx/sites-available/
ln -s ../sites-available/zorivel-sayings-tls /etc/nginx/sites-enabled/
nginx -t 2>"$work/nginx-t.log" && fail "nginx -t passed the TLS site before its certificate paths were edited"
rm /etc/nginx/sites-enabled/zorivel-sayings-tls /etc/nginx/sites-available/zorivel-sayings-tls

# Both sites serve: the plain one over http, the TLS one over https.
serves() {
    local recipe=$1 code
    nginx
    wait_for_nginx
    code=$(status_of http://127.0.0.1/saying/)
    [[ "$code" == 200 ]] || fail "$recipe: the plain site answered /saying/ with $code"
    "$bin/zorivel" --print --url http://127.0.0.1/saying/ >"$work/print.out" ||
        fail "$recipe: zorivel --print over the plain site failed"
    [[ $(wc -l <"$work/print.out") -eq 2 ]] ||
        fail "$recipe: zorivel --print through the plain site printed: $(cat "$work/print.out")"
    code=$(status_of https://sayings.test/saying/)
    [[ "$code" == 200 ]] || fail "$recipe: the TLS site answered /saying/ with $code"
    SSL_CERT_FILE=$work/ca.pem "$bin/zorivel" --print --count 3 --url https://sayings.test/saying/ >"$work/print.out" ||
        fail "$recipe: zorivel --print over the TLS site failed"
    [[ $(wc -l <"$work/print.out") -eq 6 ]] ||
        fail "$recipe: zorivel --print --count 3 printed: $(cat "$work/print.out")"
    stop_nginx
}

# The recipes, as docs/hosting.md writes them, in its order.
cp packaging/nginx/zorivel-sayings.conf /etc/nginx/sites-available/zorivel-sayings
ln -s ../sites-available/zorivel-sayings /etc/nginx/sites-enabled/
rm /etc/nginx/sites-enabled/default
nginx -t 2>"$work/nginx-t.log" || fail "hosting.md's plain recipe: nginx -t: $(cat "$work/nginx-t.log")"
cp packaging/nginx/sites-available/zorivel-sayings-tls /etc/nginx/sites-available/
sudoedit /etc/nginx/sites-available/zorivel-sayings-tls
ln -s ../sites-available/zorivel-sayings-tls /etc/nginx/sites-enabled/
nginx -t 2>"$work/nginx-t.log" || fail "hosting.md's TLS recipe: nginx -t: $(cat "$work/nginx-t.log")"
[[ -f /etc/nginx/sites-available/default ]] || fail "taking the default out removed the file itself"
serves "hosting.md's recipes"

# The recipes the two sites' headers give, on a fresh copy of the stock
# /etc/nginx, from the folder the package installs them in; the reload
# they end with starts nginx here.
umount /etc/nginx
rm -rf "$work/etc-nginx"
cp -a /etc/nginx "$work/etc-nginx"
mount --bind "$work/etc-nginx" /etc/nginx
mkdir -p "$work/examples"
cp packaging/nginx/zorivel-sayings.conf packaging/nginx/sites-available/zorivel-sayings-tls "$work/examples/"
systemctl() {
    [[ "$*" == "reload nginx" ]] || fail "a site's header runs systemctl $*"
}
for site in zorivel-sayings.conf zorivel-sayings-tls; do
    recipe=$work/$site.recipe
    sed -n 's/^#     \(sudo.*\)/\1/p' "$work/examples/$site" | sed 's/[[:space:]]\{2,\}#.*$//' >"$recipe"
    grep -q 'nginx -t' "$recipe" || fail "the header of $site gives no recipe ending in nginx -t"
    while IFS= read -r line; do
        # sudo aside: the test runs as root.
        line=${line//sudo /}
        echo "$site: $line"
        (cd "$work/examples" && eval "$line") 2>"$work/nginx-t.log" ||
            fail "the header of $site: '$line' failed: $(cat "$work/nginx-t.log")"
    done <"$recipe"
done
serves "the sites' headers"
echo "ok: the default site answers 404, the TLS site needs its edit before nginx -t, and both recipes serve sayings over http and https"
