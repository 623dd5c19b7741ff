#!/usr/bin/env bash
# Save of a 1,000,000-recipient campaign against sqlite3's own VACUUM INTO of the same file.
set -euo pipefail
build=${1:-build}
"$build/save_bench" 1000000 3
