#!/usr/bin/env bash
# The build's compiler launcher (as the build folder's own command lines hold it) on a small
# precompiled header and a unit compiled against it, in two checkouts of one tree (one under /tmp,
# one under /var/tmp: their paths sort on either side of the system headers'), with a compiler
# cache of this run's own: a unit of the second checkout, whose header was made anew there (GCC
# never writes the same .gch twice), is taken from the cache; once a header the precompiled one
# reads changes, the unit is compiled again, never taken from the cache.
#   tests/scripts/precompiled_header_cache_check.sh <build folder>
set -uo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
work=$(mktemp -d /tmp/ruvarivedo-pch-XXXXXX)
elsewhere=$(mktemp -d /var/tmp/ruvarivedo-pch-XXXXXX)
trap 'rm -rf "$work" "$elsewhere"' EXIT
ln -s "$elsewhere" "$work/two"
tree_path() { if [ "$1" = two ]; then echo "$elsewhere"; else echo "$work/$1"; fi; }
failed=0
fail() { echo "FAIL: $*"; failed=1; }
export CCACHE_DIR=$work/cache

# The launcher of the core's precompiled header: every word of its command before the compiler.
command=$(ninja -C "$build" -t commands CMakeFiles/ruvarivedo_core.dir/cmake_pch.hxx.gch | tail -1)
read -ra words <<<"$command"
launcher=()
for word in "${words[@]}"; do
  [[ $word = */c++ || $word = */g++* ]] && break
  launcher+=("$word")
done
compiler=${words[${#launcher[@]}]}
if ((${#launcher[@]} == ${#words[@]})) || [[ " ${launcher[*]} " != *ccache* ]]; then
  echo "FAIL: no compiler-cache launcher in the build's command: $command"
  exit 1
fi

for tree in one two; do
  mkdir -p "$work/$tree/src"  # "two" lies in $elsewhere, through its link
  printf '#include "part.h"\n#include <string>\n#include <vector>\n' >"$work/$tree/src/pch.h"
  printf '#pragma once\ninline int part() { return 1; }\n' >"$work/$tree/src/part.h"
  printf 'int unit() { std::vector<std::string> v{"a"}; return int(v.size()) + part(); }\n' >"$work/$tree/src/unit.cpp"
done

# in <tree> <command...>: the command through the launcher, as the build runs it in that checkout.
in_tree() {
  local tree=$1
  shift
  local top
  top=$(tree_path "$tree")
  (cd "$top/src" && "${launcher[@]/#CCACHE_BASEDIR=*/CCACHE_BASEDIR=$top}" "$compiler" "$@")
}
header() {  # header <tree> [environment...]: the precompiled header made in that checkout
  local tree=$1
  shift
  (export "$@" && in_tree "$tree" -O2 -x c++-header -MD -MT pch.h.gch -MF pch.h.gch.d -o pch.h.gch -c "$(tree_path "$tree")/src/pch.h")
}
unit() {
  local top
  top=$(tree_path "$1")
  in_tree "$1" -O2 -fpch-preprocess -include "$top/src/pch.h" -Winvalid-pch -c "$top/src/unit.cpp" -o unit.o
}
hits() { ccache --print-stats | awk '$1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { n += $2 } END { print n + 0 }'; }

header one CCACHE_DISABLE=1 && unit one || fail "the first checkout does not compile"
header two CCACHE_DISABLE=1 || fail "the second checkout's header does not compile"
cmp -s "$work/one/src/pch.h.gch" "$work/two/src/pch.h.gch" &&
  echo "note: the two headers came out alike (the case below then proves less)"
before=$(hits)
unit two || fail "the second checkout's unit does not compile"
[ "$(hits)" -gt "$before" ] || fail "a unit of a second checkout, its header made anew, is compiled again"

printf '#pragma once\ninline int part() { return 2; }\n' >"$work/two/src/part.h"
header two CCACHE_DISABLE=1 || fail "the changed header does not compile"
before=$(hits)
unit two || fail "the unit on the changed header does not compile"
[ "$(hits)" = "$before" ] || fail "a unit whose precompiled header's own header changed is taken from the cache"
nm -C "$work/two/src/unit.o" >/dev/null 2>&1 || fail "no object made"

[ "$failed" = 0 ] && echo "precompiled header cache check: every case as expected"
exit "$failed"
