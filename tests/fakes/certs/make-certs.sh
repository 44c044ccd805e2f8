#!/usr/bin/env bash
# Makes the test-only certificate authority and the fake peer's server certificate (127.0.0.1 and
# localhost), valid for 100 years. Run once: test-ca.pem, server.pem and server.key are kept in the
# repository, the CA's key is not (running this again makes a new CA and certificate). They are for
# the tests only and must never be trusted anywhere else: the server's private key is public here.
set -euo pipefail
cd "$(dirname "$0")"
days=36500
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days "$days" \
    -keyout test-ca.key -out test-ca.pem -subj "/CN=Ondrake Zude test CA (tests only)" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
openssl req -newkey rsa:2048 -nodes -sha256 -keyout server.key -out server.csr \
    -subj "/CN=localhost"
openssl x509 -req -in server.csr -CA test-ca.pem -CAkey test-ca.key -CAcreateserial \
    -sha256 -days "$days" -out server.pem -extfile <(printf '%s\n' \
    "basicConstraints=critical,CA:FALSE" \
    "keyUsage=critical,digitalSignature,keyEncipherment" \
    "extendedKeyUsage=serverAuth" \
    "subjectAltName=IP:127.0.0.1,DNS:localhost")
rm -f server.csr test-ca.srl test-ca.key
