#!/usr/bin/env bash
# The recipients grid on generated campaign files of 100,000 and 1,000,000 recipients x 20
# columns, beside the same queries in the sqlite3 shell. The generated files are kept in the
# build folder and made again when the generator changes.
set -euo pipefail
. "$(dirname "$0")/generated_campaign.bash"
build=${1:-build}
gen="$build/recipients_gen"
bench="$build/recipients_bench"
if [ ! -x "$gen" ] || [ ! -x "$bench" ]; then echo "recipients: $gen or $bench missing: make bench builds the tools, scripts/install-deps installs the rest" >&2; exit 1; fi
if ! command -v sqlite3 >/dev/null; then echo "recipients: no sqlite3 shell: make bench builds the tools, scripts/install-deps installs the rest" >&2; exit 1; fi
data="$build/bench-data"
mkdir -p "$data"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for n in ${RECIPIENTS_BENCH_SIZES:-100000 1000000}; do
  file="$data/recipients-$n-20.ruvarivedo"
  ensure_generated "$gen" "$file" "$n"
  cp "$file" "$work/bench.ruvarivedo"
  "$bench" "$work/bench.ruvarivedo" sqlite3
  rm -f "$work"/bench.ruvarivedo*
done
