#!/usr/bin/env bash
# scripts/check-structure on a copy of the sources: the copy as it stands passes; a body that
# declares its reply empty and fills it field by field, one that declares it as `auto r = R{};`,
# and one that answers an empty reply each fail, named by file and line: there a field added to
# the record later would go out empty without a word from the build. So do, outside the bodies, a
# reply's record and a record a reply holds filled field by field where they are built.
#   tests/scripts/structure_check.sh [build folder, unused]
set -uo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d "${TMPDIR:-/tmp}/ruvarivedo-structure-XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
cp -r src tools "$work/"
planted=$work/src/campaign/bodies/zz_planted.cpp
check() { scripts/check-structure "$work" >"$work/out" 2>&1; }
relative() { echo "${1#"$work"/}"; }

check || { fail "the sources as they stand are refused:"; cat "$work/out"; }

# planted_refused <why> <heading> <body line>: the planted body must be refused under that
# heading, by its file and the line that builds the reply.
planted_refused() {
  cat >"$planted" <<EOF
#include "campaign/records/send_records.hpp"
namespace ruvarivedo::bodies {
Result<sending::BatchesPlanReply> planted_plan() {
$3
}
}  // namespace ruvarivedo::bodies
EOF
  if check; then
    fail "$1 passes"
  elif ! grep -q "^$2" "$work/out" || ! grep -q "^  $(relative "$planted"):4:" "$work/out"; then
    fail "$1 is refused for another reason:"
    cat "$work/out"
  fi
  rm -f "$planted"
}

planted_refused "a reply filled field by field" "a record declared empty and filled field by field" \
  '  sending::BatchesPlanReply reply;
  reply.minInterval = 30;
  return reply;'
planted_refused "a reply declared through auto" "a record declared empty and filled field by field" \
  '  auto reply = sending::BatchesPlanReply{};
  reply.minInterval = 30;
  return reply;'
planted_refused "an empty reply" "a reply built empty" \
  '  return sending::BatchesPlanReply{};'

# Where the records the window receives are built outside the bodies: the query of the results'
# page, and the row of the list that one of its records holds.
planted=$work/src/campaign/results/zz_planted.cpp
planted_refused "a results page filled field by field where it is built" "a record declared empty and filled field by field" \
  '  records::ResultsPage page;
  page.total = 3;
  return page;'
planted_refused "a row a reply holds, filled field by field" "a record declared empty and filled field by field" \
  '  records::ResultRow row;
  row.email = "a@b.fr";
  return {};'

check || { fail "the sources are refused once the plants are gone:"; cat "$work/out"; }
[ "$failed" = 0 ] && echo "structure check: every case as expected"
exit "$failed"
