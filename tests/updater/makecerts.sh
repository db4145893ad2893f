#!/bin/sh
# A test CA and a server certificate for 127.0.0.1 signed by it, in folder $1 with prefix $2.
set -e
cd "$1"
p="$2"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Lapvane test CA $p" \
  -keyout "$p-ca.key" -out "$p-ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$p-server.key" -out "$p-server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' > "$p-ext.cnf"
openssl x509 -req -in "$p-server.csr" -CA "$p-ca.pem" -CAkey "$p-ca.key" -CAcreateserial -days 2 \
  -extfile "$p-ext.cnf" -out "$p-server.pem" 2>/dev/null
