#!/usr/bin/env bash
# The sending's selection over 100,000 recipients with ten past sendings beside the same SQL
# statement, then the preparation and sending of lists of 100,000 and 200,000 recipients to the
# sandbox with the peak memory, beside a plain loop posting the same requests.
# Goals: the sending's peak memory flat in the list's size once SQLite's page cache is full (from one
# list to the next, its peak with the page cache apart grows no more than the plain loop's), and its
# time at most 2x the plain loop's. SEND_BENCH_SENDINGS lists the sizes ("100000 200000 400000
# 1000000"), SEND_BENCH_SELECTION the selection's (a small one when only the sending matters),
# SEND_BENCH_ROUNDS how many times the sending and the plain loop each run, in turn, for their
# median times (3: a shared machine moves single runs a long way, on either side).
# Each size runs with the two layouts of tokens a list has (SEND_BENCH_TOKENS picks): "random",
# each row's drawn alone (rows added one by one, files of older versions), and "imported", one
# sorted run ascending with the rows' ids as an import hands them out. Then, for the sizes of
# SEND_BENCH_WINDOW ("1000000"), the sending as the window runs it (the harness opens the file and
# sends it, with the watches and undo an opened campaign has) beside the same plain loop.
set -euo pipefail
build=${1:-build}
gen="$build/recipients_gen"
bench="$build/send_bench"
if [ ! -x "$gen" ] || [ ! -x "$bench" ]; then echo "send: $gen or $bench missing (make bench builds them)" >&2; exit 1; fi
work=$(mktemp -d)
"$gen" "$work/selection.ruvarivedo" "${SEND_BENCH_SELECTION:-100000}" 5 >/dev/null
"$build/ruvarivedo-sandbox" --port 0 --state "$work/sandbox.db" --auto approve >"$work/sandbox.out" 2>/dev/null &
sandbox=$!
trap 'kill $sandbox 2>/dev/null; wait $sandbox 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do grep -q "listening on" "$work/sandbox.out" && break; sleep 0.05; done
address=$(sed -n 's/^listening on //p' "$work/sandbox.out")
curl -s -X POST -H 'Content-Type: application/json' \
  -d '{"email": "demo@rovure.example", "credits": 100000000, "dailyLimit": 100000000}' "$address/sandbox/credits"
${SEND_BENCH_WRAP:-} "$bench" "$work/selection.ruvarivedo"
for layout in ${SEND_BENCH_TOKENS:-random imported}; do
  files=()
  for n in ${SEND_BENCH_SENDINGS:-100000 200000 400000 1000000}; do
    "$gen" "$work/sending-$n-$layout.ruvarivedo" "$n" 5 "$layout" 2>/dev/null
    files+=("$work/sending-$n-$layout.ruvarivedo")
  done
  echo "tokens $layout:"
  ${SEND_BENCH_WRAP:-} "$bench" - "$address" "${files[@]}"
  rm -f "${files[@]}"
  for n in ${SEND_BENCH_WINDOW-1000000}; do
    "$gen" "$work/window-$n-$layout.ruvarivedo" "$n" 5 "$layout" 2>/dev/null
    # Its temporary folders (the port locks of the harness's sign-in among them) in the bench's own.
    TMPDIR="$work" PYTHONPATH="$(dirname "$0")/../tests/scripts" ${SEND_BENCH_WRAP:-} python3 "$(dirname "$0")/send_window.py" \
      "$build" "$address" "$work/window-$n-$layout.ruvarivedo"
    rm -f "$work/window-$n-$layout.ruvarivedo"*
  done
done
# The stand-in's own work (its compression of the answers above all) competes with the sending
# for the same cores: its CPU time, beside the bench's wall times.
if [ -r "/proc/$sandbox/stat" ]; then
  ticks=$(getconf CLK_TCK)
  read -r utime stime < <(awk '{print $14, $15}' "/proc/$sandbox/stat")
  echo "sandbox CPU time over the run: $(awk -v u="$utime" -v s="$stime" -v t="$ticks" 'BEGIN {printf "%.2f s", (u + s) / t}')" \
    "(load average $(cut -d' ' -f1-3 /proc/loadavg))"
fi
