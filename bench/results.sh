#!/usr/bin/env bash
# The results page and the click map over 200,000 recipients with 1,000,000 tracking events,
# beside the sqlite3 shell running plain statements of the same aggregation on the same file.
set -euo pipefail
build=${1:-build}
gen="$build/recipients_gen"
bench="$build/results_bench"
if [ ! -x "$gen" ] || [ ! -x "$bench" ]; then echo "results: $gen or $bench missing: make bench builds the tools, scripts/install-deps installs the rest" >&2; exit 1; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$gen" "$work/results.ruvarivedo" "${RESULTS_BENCH_RECIPIENTS:-200000}" 5 >/dev/null
"$bench" "$work/results.ruvarivedo" "${RESULTS_BENCH_EVENTS:-1000000}" sqlite3
