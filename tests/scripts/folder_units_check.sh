#!/usr/bin/env bash
# scripts/check-folder-units on a copy of one folder of the core, with the flags of the real build:
# the copy as it stands passes; two new files defining the same private helper fail, and so does a
# new file whose private helper hides a shared one that another file of the folder calls (the
# build would fail only once both land in one unity batch), each by the folder's name; a new file
# whose private overload would take over another file's call fails, naming both files, and so does
# one whose private function hides a shared one of an enclosing namespace from the folder; and a body
# that builds a reply record without one of its fields fails as the build does. A unit that passed
# and is remembered is compiled again once a header its files read changed.
#   tests/scripts/folder_units_check.sh <build folder>
set -uo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
work=$(mktemp -d "${TMPDIR:-/tmp}/ruvarivedo-units-XXXXXX")
trap 'rm -rf "$work"' EXIT
# The units that pass are remembered: here in a place of this run's own.
export XDG_CACHE_HOME=$work/cache
failed=0
fail() { echo "FAIL: $*"; failed=1; }
folder=src/campaign/connectors

fresh_copy() {
  rm -rf "$work/src"
  mkdir -p "$work/$folder"
  cp "$folder"/*.cpp "$work/$folder/"
}

check() { scripts/check-folder-units "$build" "$work" >"$work/out" 2>&1; }

fresh_copy
check || { fail "the folder as it stands is refused:"; cat "$work/out"; }

# planted_refused <why> [line]: the check must refuse the planted copy, with that line (by default,
# the folder's files named as not compiling as one unit).
planted_refused() {
  if check; then
    fail "$1 passes"
  elif ! grep -q "${2:-^$folder: its .* files do not compile as one unit}" "$work/out"; then
    fail "$1 is refused for another reason:"
    cat "$work/out"
  fi
}

fresh_copy
for f in acme zeta; do
  cat >"$work/$folder/$f.cpp" <<EOF
namespace ruvarivedo::connectors {
namespace {
int planted_total(int n) { return n + 1; }
}  // namespace
int planted_$f(int n) { return planted_total(n); }
}  // namespace ruvarivedo::connectors
EOF
done
planted_refused "two files with one private helper"

# A unit that passed is remembered; then a header one of its files reads changes so that the files
# no longer compile as one unit: the check compiles them again and refuses them.
fresh_copy
echo '#pragma once' >"$work/$folder/acme_part.hpp"
cat >"$work/$folder/acme.cpp" <<'EOF'
#include "acme_part.hpp"
namespace ruvarivedo::connectors {
int planted_acme(int n) { return n; }
}  // namespace ruvarivedo::connectors
EOF
cat >"$work/$folder/zeta.cpp" <<'EOF'
namespace ruvarivedo::connectors {
namespace {
struct PlantedRow { long total; };
}  // namespace
long planted_zeta(long n) { return PlantedRow{n}.total; }
}  // namespace ruvarivedo::connectors
EOF
check || { fail "the folder with a harmless header is refused:"; cat "$work/out"; }
cat >"$work/$folder/acme_part.hpp" <<'EOF'
#pragma once
namespace ruvarivedo::connectors {
namespace {
struct PlantedRow { int count; };
}  // namespace
}  // namespace ruvarivedo::connectors
EOF
planted_refused "a unit that passed, refused once a header it reads changed"

# The shared read_pages of the e-mailing services, hidden by a reader's own private template.
fresh_copy
cat >"$work/$folder/acme.cpp" <<'EOF'
#include "campaign/connectors/emailing_services.hpp"
namespace ruvarivedo::connectors {
namespace {
std::expected<void, std::string> read_pages(std::string_view, const std::function<std::expected<bool, std::string>(std::size_t)>&) {
  return {};
}
}  // namespace
std::expected<void, std::string> planted_reader() { return read_pages("x", [](std::size_t) { return true; }); }
}  // namespace ruvarivedo::connectors
EOF
planted_refused "a private helper hiding the shared one"

# A new file's private label(int) beside an older file's private label(long): compiled together, the
# older file's label(5) takes the new one, without an error; the check names both files.
fresh_copy
cat >"$work/$folder/aaa_new.cpp" <<'EOF'
#include <string>
namespace ruvarivedo::connectors {
namespace {
std::string label(int n) { return "new " + std::to_string(n); }
}  // namespace
std::string planted_new() { return label(1); }
}  // namespace ruvarivedo::connectors
EOF
cat >"$work/$folder/acme_old.cpp" <<'EOF'
#include <string>
namespace ruvarivedo::connectors {
namespace {
std::string label(long n) { return "old " + std::to_string(n); }
}  // namespace
std::string planted_old() { return label(5); }
}  // namespace ruvarivedo::connectors
EOF
planted_refused "a private overload taking over another file's call" \
  "^$folder: $folder/aaa_new.cpp, $folder/acme_old.cpp each define a private ruvarivedo::connectors::label"

# A new file of the lists whose private cmd_error takes over the shared one of the i18n header for
# every other file of the folder: the whole folder compiles, its messages silently changed. The
# check names the private one, what it hides, and from whom.
folder=src/campaign/lists
fresh_copy
mkdir -p "$work/src/i18n"
cp src/i18n/text.hpp "$work/src/i18n/"
cat >"$work/$folder/zz_planted.cpp" <<'EOF'
#include "i18n/text.hpp"
namespace ruvarivedo::lists {
namespace {
CmdError cmd_error(std::string_view french, const i18n::Placeholders& = {}) {
  return CmdError{"PLANTED " + std::string(french)};
}
}  // namespace
CmdError planted_refusal() { return cmd_error("Lecture du fichier arrêtée."); }
}  // namespace ruvarivedo::lists
EOF
planted_refused "a private cmd_error hiding the shared one from the folder" \
  "^$folder: $folder/zz_planted.cpp defines a private ruvarivedo::lists::cmd_error, which hides ruvarivedo::cmd_error of src/i18n/text.hpp from $folder/account_list.cpp, "

# A body that builds a reply record without one of its fields: the build refuses it where the
# replies are built (the field would go out empty), and so does the check.
folder=src/campaign/bodies
fresh_copy
cat >"$work/$folder/zz_planted.cpp" <<'EOF'
#include "campaign/records/blocklist_records.hpp"
namespace ruvarivedo::bodies {
records::ListsProgress planted_progress() { return records::ListsProgress{.phase = "sync"}; }
}  // namespace ruvarivedo::bodies
EOF
planted_refused "a reply record built without its fields"
grep -q "missing initializer for member" "$work/out" || fail "the unfilled reply field is not what is named"

[ "$failed" = 0 ] && echo "folder units check: every case as expected"
exit "$failed"
