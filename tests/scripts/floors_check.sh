#!/usr/bin/env bash
# scripts/check-floors on a copy of the sources: the copy as it stands passes, each include
# planted below climbs among the store's folders (or joins two folders of one floor) and fails,
# and so does a climb in every spelling the compiler reads (angle brackets, relative paths, a
# link), while the same spellings of an include that goes down pass.
#   tests/scripts/floors_check.sh [build folder, unused]
set -uo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d "${TMPDIR:-/tmp}/ruvarivedo-floors-XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0

fresh_copy() {
  rm -rf "$work/src"
  cp -r src "$work/src"
}

fresh_copy
if ! scripts/check-floors "$work" >"$work/out"; then
  echo "FAIL: the sources as they stand are refused:"
  cat "$work/out"
  failed=1
fi

# file that gets the include | header it includes | why it must be refused
cases=(
  "campaign/store/sqlite/sqlite.cpp|campaign/store/file/doc.hpp|the SQLite wrapper reads the campaign file"
  "campaign/store/file/doc.cpp|campaign/store/recipients/grid_view.hpp|the file reads the recipients"
  "campaign/store/file/schema.cpp|campaign/store/undo/undo_log.hpp|the file reads the undo"
  "campaign/store/recipients/columns.cpp|campaign/store/undo/undo_log.hpp|the recipients read the undo"
  "campaign/store/recipients/row_reading.cpp|campaign/store/message/merge_tags.hpp|the recipients read the message"
  "campaign/store/undo/undo_log.cpp|campaign/store/message/merge_tags.hpp|undo and message share a floor"
  "campaign/store/message/merge_tags.cpp|campaign/store/undo/undo_log.hpp|message and undo share a floor"
  "campaign/store/undo/undo_log.cpp|campaign/store/document/work_copy.hpp|the undo reads the document's life"
  "campaign/store/message/merge_functions.hpp|campaign/store/document/open_doc.hpp|the message reads the document's life"
)
for c in "${cases[@]}"; do
  IFS='|' read -r file header why <<<"$c"
  fresh_copy
  if [ ! -f "$work/src/$file" ] || [ ! -f "$work/src/$header" ]; then
    echo "FAIL: $file or $header is gone: the case needs a new pair"
    failed=1
    continue
  fi
  printf '#include "%s"\n' "$header" >>"$work/src/$file"
  if scripts/check-floors "$work" >"$work/out"; then
    echo "FAIL: $file including $header passes ($why)"
    failed=1
  elif ! grep -q "^$file:.*includes $header" "$work/out"; then
    echo "FAIL: $file including $header is refused for another reason:"
    cat "$work/out"
    failed=1
  fi
done

# One climb (the campaign file reads the document's life) and one descent (it reads the SQLite
# wrapper), each in every spelling that compiles.
# line added to campaign/store/file/doc.cpp | whether it must be refused
forms=(
  '#include <campaign/store/document/open_doc.hpp>|refused'
  '#include "../document/open_doc.hpp"|refused'
  '#include "./../document/open_doc.hpp"|refused'
  '#include "campaign/store/file/../document/open_doc.hpp"|refused'
  '#include <campaign/store/sqlite/../document/open_doc.hpp>|refused'
  '  #  include   "../document/open_doc.hpp"|refused'
  '#include"../document/open_doc.hpp"|refused'
  '#include "open_doc_alias.hpp"|refused'
  '#include <campaign/store/sqlite/sqlite.hpp>|passes'
  '#include "../sqlite/sqlite.hpp"|passes'
  '#include "sqlite_alias.hpp"|passes'
)
for c in "${forms[@]}"; do
  IFS='|' read -r line verdict <<<"$c"
  fresh_copy
  # A link beside the file, as a header of its own folder, to a file of another floor.
  ln -s ../document/open_doc.hpp "$work/src/campaign/store/file/open_doc_alias.hpp"
  ln -s ../sqlite/sqlite.hpp "$work/src/campaign/store/file/sqlite_alias.hpp"
  printf '%s\n' "$line" >>"$work/src/campaign/store/file/doc.cpp"
  scripts/check-floors "$work" >"$work/out"
  rc=$?
  if [ "$verdict" = refused ]; then
    if [ "$rc" = 0 ]; then
      echo "FAIL: campaign/store/file/doc.cpp with '$line' passes (the file reads the document's life)"
      failed=1
    elif ! grep -q "^campaign/store/file/doc.cpp:.*campaign/store/document/open_doc.hpp.*(campaign/store/document is not below campaign/store/file)" "$work/out"; then
      echo "FAIL: campaign/store/file/doc.cpp with '$line' is refused for another reason:"
      cat "$work/out"
      failed=1
    fi
  elif [ "$rc" != 0 ]; then
    echo "FAIL: campaign/store/file/doc.cpp with '$line' is refused, though it goes down:"
    cat "$work/out"
    failed=1
  fi
done

# A new folder of the store stands on no floor until it is placed.
fresh_copy
mkdir -p "$work/src/campaign/store/extra"
printf '#include "campaign/store/file/doc.hpp"\n' >"$work/src/campaign/store/extra/extra.cpp"
if scripts/check-floors "$work" >"$work/out" || ! grep -q "^campaign/store/extra/extra.cpp: its folder is on no floor" "$work/out"; then
  echo "FAIL: a store folder on no floor is not refused"
  failed=1
fi

[ "$failed" = 0 ] && echo "floors: ok"
exit "$failed"
