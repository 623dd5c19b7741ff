#!/usr/bin/env bash
# The generated campaign of 1,000,000 recipients x 20 columns (kept in the build folder) exported
# to xlsx by the application, then imported back and read beside openpyxl; then a shared-string
# amplifier refused.
set -euo pipefail
. "$(dirname "$0")/generated_campaign.bash"
build=${1:-build}
gen="$build/recipients_gen"
bench="$build/xlsx_readback_bench"
if [ ! -x "$gen" ] || [ ! -x "$bench" ]; then echo "xlsx read-back: $gen or $bench missing: make bench builds the tools, scripts/install-deps installs the rest" >&2; exit 1; fi
if ! /usr/bin/python3 -c "import openpyxl" 2>/dev/null; then echo "xlsx read-back: no openpyxl (scripts/install-deps): make bench builds the tools, scripts/install-deps installs the rest" >&2; exit 1; fi
n=${XLSX_READBACK_SIZE:-1000000}
generated_copy "$build" "$n"
"$bench" "$work/bench.ruvarivedo" "$work" "$(dirname "$0")/readback_anchor.py"
