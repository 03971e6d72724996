#!/bin/sh
# Generates the certificates of the test peers into DIR with openssl:
#   DIR/shared/  ca.pem ca.key server.pem server.key  the test authority
#   DIR/other/   the same files from a second, unrelated authority
#   DIR/self/    ca.pem = server.pem, a self-signed certificate, server.key
#   DIR/renamed/ ca.pem (the test authority's), server.pem signed by it for
#                DNS rclient alone (no 127.0.0.1), server.key
# Server certificates name IP 127.0.0.1 and DNS localhost. Keys are P-256 so
# that every test process can afford fresh ones; they live only in DIR.
set -eu

if [ $# -ne 1 ]; then
    echo "usage: $0 DIR" >&2
    exit 2
fi
out=$1
openssl=${OPENSSL:-openssl}
days=30
san="subjectAltName=IP:127.0.0.1,DNS:localhost"

key() {
    "$openssl" genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null
}

authority() {  # folder, common name
    dir=$1
    mkdir -p "$dir"
    key "$dir/ca.key"
    "$openssl" req -x509 -new -key "$dir/ca.key" -out "$dir/ca.pem" -days "$days" \
        -subj "/O=Tarvo tests/CN=$2" \
        -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
    key "$dir/server.key"
    "$openssl" req -new -key "$dir/server.key" -out "$dir/server.csr" \
        -subj "/O=Tarvo tests/CN=127.0.0.1" 2>/dev/null
    printf '%s\n%s\n%s\n%s\n' "$san" "basicConstraints=critical,CA:FALSE" \
        "keyUsage=critical,digitalSignature,keyEncipherment" "extendedKeyUsage=serverAuth" \
        >"$dir/server.ext"
    "$openssl" x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
        -CAcreateserial -out "$dir/server.pem" -days "$days" -extfile "$dir/server.ext" \
        2>/dev/null
    rm -f "$dir/server.csr" "$dir/server.ext" "$dir/ca.srl"
}

authority "$out/shared" "Tarvo Test Authority"
authority "$out/other" "Unrelated Test Authority"

mkdir -p "$out/self"
key "$out/self/server.key"
"$openssl" req -x509 -new -key "$out/self/server.key" -out "$out/self/server.pem" \
    -days "$days" -subj "/O=Tarvo tests/CN=127.0.0.1" -addext "$san" 2>/dev/null
cp "$out/self/server.pem" "$out/self/ca.pem"

renamed=$out/renamed
mkdir -p "$renamed"
cp "$out/shared/ca.pem" "$renamed/ca.pem"
key "$renamed/server.key"
"$openssl" req -new -key "$renamed/server.key" -out "$renamed/server.csr" \
    -subj "/O=Tarvo tests/CN=rclient" 2>/dev/null
printf '%s\n%s\n%s\n%s\n' "subjectAltName=DNS:rclient" "basicConstraints=critical,CA:FALSE" \
    "keyUsage=critical,digitalSignature,keyEncipherment" "extendedKeyUsage=serverAuth" \
    >"$renamed/server.ext"
"$openssl" x509 -req -in "$renamed/server.csr" -CA "$out/shared/ca.pem" \
    -CAkey "$out/shared/ca.key" -CAcreateserial -CAserial "$renamed/ca.srl" \
    -out "$renamed/server.pem" -days "$days" -extfile "$renamed/server.ext" 2>/dev/null
rm -f "$renamed/server.csr" "$renamed/server.ext" "$renamed/ca.srl"
