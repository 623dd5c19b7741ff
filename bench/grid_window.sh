#!/usr/bin/env bash
# The recipients grid in the real window on the generated campaign of 1,000,000 recipients x 20
# columns (kept in the build folder, as recipients.sh does), beside the headless harness.
set -euo pipefail
. "$(dirname "$0")/generated_campaign.bash"
build=${1:-build}
gen="$build/recipients_gen"
if [ ! -x "$gen" ] || [ ! -x "$build/ruvarivedo" ] || [ ! -x "$build/ruvarivedo-call" ]; then
  echo "grid window: generator, executable or harness missing: make bench builds the tools, scripts/install-deps installs the rest" >&2; exit 1
fi
if ! command -v xvfb-run >/dev/null; then echo "grid window: no xvfb-run: make bench builds the tools, scripts/install-deps installs the rest" >&2; exit 1; fi
n=${GRID_BENCH_SIZE:-1000000}
data="$build/bench-data"
mkdir -p "$data"
file="$data/recipients-$n-20.ruvarivedo"
ensure_generated "$gen" "$file" "$n"
# The window uses the end-to-end tests' fixed ports: take turns with them.
exec 9>"${TMPDIR:-/tmp}/ruvarivedo-e2e.lock"
flock 9
xvfb-run -a -s "-screen 0 1280x800x24" python3 "$(dirname "$0")/grid_window.py" "$build" "$file"
