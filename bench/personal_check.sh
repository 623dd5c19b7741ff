#!/usr/bin/env bash
# The confirmation check of a one-file-per-recipient pattern (a digest of the list) on a campaign
# of 1,000,000 recipients, beside the sending's selection over the same list, both in one process
# pinned to the same two cores. Goal: the check at most half the selection's time, so that a
# sending or a look at the attachments is not noticeably slower. PERSONAL_BENCH_ROWS sets the size,
# BENCH_CPUS the two cores (0,1 by default).
set -euo pipefail
build=${1:-build}
gen="$build/recipients_gen"
bench="$build/personal_check_bench"
if [ ! -x "$gen" ] || [ ! -x "$bench" ]; then echo "personal_check: $gen or $bench missing: make bench builds the tools, scripts/install-deps installs the rest" >&2; exit 1; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$gen" "$work/list.ruvarivedo" "${PERSONAL_BENCH_ROWS:-1000000}" 5 >/dev/null
HOME="$work" XDG_CONFIG_HOME="$work/config" taskset -c "${BENCH_CPUS:-0,1}" "$bench" "$work/list.ruvarivedo"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
