#!/usr/bin/env bash
# The reactors of 100 sendings, 500,000 opening and click events, gathered as the statistics view
# reads them, beside the sqlite3 shell running the plain aggregation of the same events.
set -euo pipefail
build=${1:-build}
bench="$build/stats360_bench"
if [ ! -x "$bench" ]; then echo "stats360: $bench missing: make bench builds the tools, scripts/install-deps installs the rest" >&2; exit 1; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" "$work" "${STATS360_BENCH_EVENTS:-500000}" sqlite3
