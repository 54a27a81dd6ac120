#!/usr/bin/env bash
# Byte-for-byte comparison of two vandrel binaries, for checking that an optimisation leaves
# every output as it was: each input is copied twice, each binary runs twice on its own copy
# (the second run reads the call-chain files of the first), and everything is compared:
# stdout, stderr, exit status, report.txt, Stats, CallChain and trace files.
#
#   bench/compare_runs.sh OLD_BINARY NEW_BINARY [INPUT ...]
#
# Without inputs: the examples, each real export beside the repository, all real exports in
# one folder, and the 100 MB benchmark corpus if it was generated; each without options, with
# -t, with --caching-process and with -o bincode. Exit status 1 on any difference.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
old="$(realpath "$1")"
new="$(realpath "$2")"
shift 2
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

inputs=("$@")
if [ ${#inputs[@]} -eq 0 ]; then
  inputs=("$root/examples/traces")
  real="$root/../shared/data/real"
  if [ -d "$real" ]; then
    mkdir -p "$scratch/all-real"
    for f in "$real"/*.json; do
      inputs+=("$f")
      cp "$f" "$scratch/all-real/"
    done
    inputs+=("$scratch/all-real")
  fi
  [ -f "$root/build/corpus/100/.complete" ] && inputs+=("$root/build/corpus/100")
fi

# run BINARY INPUT OUT ARGS...: copies INPUT into OUT and runs BINARY on it twice.
run() {
  local binary="$1" input="$2" out="$3"
  shift 3
  mkdir -p "$out/in"
  local target="$out/in"
  if [ -d "$input" ]; then
    cp -r "$input"/. "$out/in/"
  else
    cp "$input" "$out/in/"
    target="$out/in/$(basename "$input")"
  fi
  for round in 1 2; do
    (cd "$out" && "$binary" "$@" "$target" >"out$round" 2>"err$round"; echo $? >"status$round")
  done
  # The copies sit at different paths: make the paths in printed texts the same.
  sed -i "s|$out|OUT|g" "$out"/out? "$out"/err? "$out"/in/report.txt 2>/dev/null
}

status=0
for input in "${inputs[@]}"; do
  for options in "" "-t" "--caching-process=redis-cache,redis,memcached" "-o bincode"; do
    rm -rf "$scratch/a" "$scratch/b"
    # shellcheck disable=SC2086
    run "$old" "$input" "$scratch/a" $options
    # shellcheck disable=SC2086
    run "$new" "$input" "$scratch/b" $options
    if diff -r "$scratch/a" "$scratch/b" >"$scratch/diff"; then
      echo "same       $(basename "$input") $options"
    else
      echo "DIFFERENT  $(basename "$input") $options"
      head -20 "$scratch/diff"
      status=1
    fi
  done
done
exit $status
