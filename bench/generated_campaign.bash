# Sourced by the benchmark scripts (its name keeps run-bench from running it).
# ensure_generated GENERATOR FILE ROWS: the generated campaign of ROWS recipients x 20 columns,
# kept in the build folder between runs and made again when the generator is newer than it.
ensure_generated() {
  if [ ! -f "$2" ] || [ "$1" -nt "$2" ]; then
    rm -f "$2" "$2-wal" "$2-shm"
    "$1" "$2" "$3" 20
  fi
}
