#!/bin/bash
# Builds the datagram-walk fuzz target with Debian's clang (libFuzzer, ASan, UBSan) and runs
# it for a while: build-and-run.sh [seconds, default 60] [output folder].
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../../.." && pwd)
seconds=${1:-60}
out=${2:-/tmp/lapvane-fuzz-decoder}
mkdir -p "$out/corpus"
clang++ -std=c++17 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src/plugins/decoder" $(pkg-config --cflags Qt5Core) \
  "$here/fuzz_datagramwalk.cpp" "$src/plugins/decoder/decoderprotocol.cpp" \
  $(pkg-config --libs Qt5Core) -o "$out/fuzz_datagramwalk"
cp -n "$here"/corpus/* "$out/corpus/" 2>/dev/null || true
"$out/fuzz_datagramwalk" -max_total_time="$seconds" -max_len=4096 -timeout=5 -artifact_prefix="$out/" "$out/corpus"
