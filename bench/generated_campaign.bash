# Sourced by the benchmark scripts (its name keeps run-bench from running it).
# ensure_generated GENERATOR FILE ROWS: the generated campaign of ROWS recipients x 20 columns,
# kept in the build folder between runs and made again when the generator is newer than it.
ensure_generated() {
  if [ ! -f "$2" ] || [ "$1" -nt "$2" ]; then
    rm -f "$2" "$2-wal" "$2-shm"
    "$1" "$2" "$3" 20
  fi
}

# generated_copy BUILD ROWS: sets `work` to a fresh temporary folder, removed at exit, holding
# bench.ruvarivedo, a copy of the generated campaign of ROWS recipients that BUILD keeps.
generated_copy() {
  local data="$1/bench-data" file
  mkdir -p "$data"
  file="$data/recipients-$2-20.ruvarivedo"
  ensure_generated "$1/recipients_gen" "$file" "$2"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cp "$file" "$work/bench.ruvarivedo"
}
