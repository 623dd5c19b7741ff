#!/usr/bin/env bash
# The step bar's summary (`steps`, the offline checklist the shell asks for 400 ms after every
# change) over 100,000 recipients and a 5 MB message, beside the same work's SQL alone run by the
# sqlite3 shell on the same file.
set -euo pipefail
build=${1:-build}
gen="$build/recipients_gen"
bench="$build/steps_bench"
if [ ! -x "$gen" ] || [ ! -x "$bench" ] || ! command -v sqlite3 >/dev/null; then
  echo "steps: $gen, $bench or sqlite3 missing: make bench builds the tools, scripts/install-deps installs the rest" >&2; exit 1
fi
rows=${STEPS_BENCH_ROWS:-100000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file="$work/steps.ruvarivedo"
"$gen" "$file" "$rows" 5 >/dev/null
# A 5 MB message: paragraphs with links, images with and without alt text, merge fields.
python3 - "$work/message.html" <<'PY'
import sys
block = ('<p>Bonjour {{Prénom}}, voici la lettre de l\'atelier : <a href="https://atelier.example/p/%d">la suite</a> '
         'et <a href="http://atelier.example/q/%d">www.atelier.example</a>.</p><img src="https://cdn.atelier.example/%d.png"%s>\n')
parts, size, i = ['<html><head><style>p{margin:0}</style></head><body>'], 0, 0
while size < 5 * 1024 * 1024:
    s = block % (i, i, i, ' alt="vue"' if i % 2 else '')
    parts.append(s); size += len(s.encode()); i += 1
parts.append('<a href="#UNSUB#">Se désabonner</a></body></html>')
open(sys.argv[1], 'w').write(''.join(parts))
PY
sqlite3 "$file" "INSERT INTO message (id, from_email, from_name, subject, html) VALUES (1, 'news@atelier.example', \
'Atelier', 'La lettre de juin', CAST(readfile('$work/message.html') AS TEXT)) ON CONFLICT(id) DO UPDATE SET \
from_email = excluded.from_email, from_name = excluded.from_name, subject = excluded.subject, html = excluded.html;"
"$bench" "$file" "$work/anchor.sql"
read -r ours points < <("$bench" "$file")
anchor=$(python3 - "$file" "$work/anchor.sql" <<'PY'
import subprocess, sys, time
best = None
for _ in range(5):
    t0 = time.perf_counter()
    with open(sys.argv[2]) as sql:
        subprocess.run(["sqlite3", sys.argv[1]], stdin=sql, check=True, stdout=subprocess.DEVNULL)
    ms = (time.perf_counter() - t0) * 1000
    best = ms if best is None else min(best, ms)
print(f"{best:.1f}")
PY
)
python3 -c "import sys; o, a = float(sys.argv[1]), float(sys.argv[2]); \
print(f'steps over {sys.argv[3]} recipients and a 5 MB message: {o:.0f} ms ({sys.argv[4]} step points); '\
f'the same SQL in the sqlite3 shell {a:.0f} ms; ratio {o / a:.2f}')" "$ours" "$anchor" "$rows" "$points"
