#!/usr/bin/env bash
# Domain counts and exports on the generated campaign of 1,000,000 recipients x 20 columns (the
# file recipients.sh keeps in the build folder), beside sqlite3 and Python anchors.
set -euo pipefail
. "$(dirname "$0")/generated_campaign.bash"
build=${1:-build}
gen="$build/recipients_gen"
bench="$build/list_tools_bench"
if [ ! -x "$gen" ] || [ ! -x "$bench" ]; then echo "list tools: $gen or $bench missing: make bench builds the tools, scripts/install-deps installs the rest" >&2; exit 1; fi
if ! /usr/bin/python3 -c "import openpyxl" 2>/dev/null; then echo "list tools: no openpyxl: make bench builds the tools, scripts/install-deps installs the rest" >&2; exit 1; fi
n=${LIST_TOOLS_BENCH_SIZE:-1000000}
generated_copy "$build" "$n"
"$bench" "$work/bench.ruvarivedo" "$(dirname "$0")/export_anchor.py" sqlite3
