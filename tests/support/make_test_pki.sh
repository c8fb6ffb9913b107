#!/bin/sh
# Makes the certificates the TLS tests need, in DIR, with the openssl command
# line: a test root and an intermediate, and leaves for every way a server's
# certificate can be right or wrong. Nothing of it is ever committed.
#
#   ca.pem                 the test root, which the tests trust (SSL_CERT_FILE)
#   NAME.key, NAME.pem     a leaf, and NAME.chain.pem: the leaf and the intermediate
set -eu
dir=$1
mkdir -p "$dir"
cd "$dir"

ec() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

cat >ca.cnf <<'CNF'
[ca]
default_ca = test
[test]
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = any
unique_subject = no
copy_extensions = none
[any]
commonName = supplied
[root]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[intermediate]
basicConstraints = critical, CA:true, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[leaf]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = ${ENV::SAN}
[leaf-cn-only]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF
: >index.txt
echo 1000 >serial
export SAN=DNS:unused

# sign CA-NAME SECTION SUBJECT KEY OUT [start end]
sign() {
    ca=$1 section=$2 subject=$3 key=$4 out=$5
    shift 5
    openssl req -new -key "$key" -subj "/CN=$subject" -out "$out.csr" 2>/dev/null
    if [ "$ca" = self ]; then
        openssl ca -batch -config ca.cnf -selfsign -keyfile "$key" -extensions "$section" \
            -days 30 -in "$out.csr" -out "$out" -notext "$@" 2>/dev/null
    else
        openssl ca -batch -config ca.cnf -cert "$ca.pem" -keyfile "$ca.key" \
            -extensions "$section" -days 30 -in "$out.csr" -out "$out" -notext "$@" 2>/dev/null
    fi
    rm -f "$out.csr"
}

ec ca.key
sign self root "Zorivel Test Root" ca.key ca.pem
ec intermediate.key
sign ca intermediate "Zorivel Test Intermediate" intermediate.key intermediate.pem
ec other-ca.key
sign self root "Somebody Else's Root" other-ca.key other-ca.pem

# leaf NAME SAN [ca] [start end]
leaf() {
    name=$1
    SAN=$2
    export SAN
    if [ $# -ge 3 ]; then
        ca=$3
        shift 3
    else
        ca=intermediate
        shift $#
    fi
    [ -f "$name.key" ] || ec "$name.key"
    sign "$ca" leaf "$name" "$name.key" "$name.pem" "$@"
    if [ "$ca" = intermediate ]; then
        cat "$name.pem" intermediate.pem >"$name.chain.pem"
    else
        cp "$name.pem" "$name.chain.pem"
    fi
}

openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa.key 2>/dev/null
leaf rsa "DNS:localhost,IP:127.0.0.1,IP:::1"
leaf ecdsa "DNS:localhost,IP:127.0.0.1,IP:::1"
leaf expired "DNS:localhost,IP:127.0.0.1" intermediate -startdate 20250101000000Z -enddate 20260101000000Z
leaf future "DNS:localhost,IP:127.0.0.1" intermediate -startdate 20990101000000Z -enddate 20990201000000Z
leaf other-name "DNS:other.example"
leaf no-ip "DNS:localhost"
leaf unknown-ca "DNS:localhost,IP:127.0.0.1" other-ca
# The name in the subject's CN alone, no subjectAltName: curl falls back to
# the CN; browsers, and the client, do not.
ec cn-only.key
sign intermediate leaf-cn-only localhost cn-only.key cn-only.pem
cat cn-only.pem intermediate.pem >cn-only.chain.pem
# Self-signed: its own issuer, in no trust store.
ec self-signed.key
SAN="DNS:localhost,IP:127.0.0.1" sign self leaf localhost self-signed.key self-signed.pem
cp self-signed.pem self-signed.chain.pem
# The first certificate of a chain could be a hostile one: only the leaf
# matters for the missing intermediate, served without it.
cp ecdsa.pem missing-intermediate.chain.pem
cp ecdsa.key missing-intermediate.key
rm -f ./*.old index.txt* serial* ./[0-9A-F][0-9A-F]*.pem
