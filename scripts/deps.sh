#!/usr/bin/env bash
# Installs the Debian packages vandrel needs to build, test and benchmark, only when one is
# missing (apt-get update first in that case).
set -euo pipefail
# clang and its sanitizer/libFuzzer runtimes build the sanitized tests and the fuzz targets;
# clang-format and git serve the check that every file is formatted.
packages=(build-essential cmake pkg-config libsimdjson-dev libcli11-dev libre2-dev libfmt-dev
  libicu-dev libmimalloc-dev libdeflate-dev libzstd-dev zlib1g-dev libgraphviz-dev libgtest-dev
  libgmock-dev libbenchmark-dev time zstd python3 clang libclang-rt-14-dev clang-format git)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
