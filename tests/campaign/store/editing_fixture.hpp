/*
 * Builds a ready campaign document for tests. The constructor creates the database in the
 * temporary folder, rebuilds the undo triggers, then marks the document clean, and tests reach it
 * through doc or the SQL helpers. A failure throws, so a broken setup stops the test at once.
 */
#pragma once
// A new campaign document in a temporary folder, with the undo triggers in place.
#include <gtest/gtest.h>

#include "campaign/store/file/doc.hpp"
#include "campaign/store/document/open_doc.hpp"
#include "campaign/store/recipients/undo_recording.hpp"
#include "support/temp_home.hpp"

namespace ruvarivedo::store::testing {

struct EditingDoc {
  // Members are destroyed in reverse order, so doc goes before the home that holds its file.
  ruvarivedo::testing::TempHome home;
  CampaignDoc doc;
  explicit EditingDoc(const std::vector<std::string>& labels = {"Nom", "Prénom"}) {
    auto made = create_campaign_db(home.root / "work.ruvarivedo", labels);
    if (!made) throw std::runtime_error(made.error().message);
    doc = std::move(*made);
    if (auto r = rebuild_undo_triggers(doc); !r) throw std::runtime_error(r.error().message);
    mark_clean(doc);
  }
  std::int64_t count(const std::string& sql) {
    auto n = doc.conn.query_int64(sql);
    // A NULL result throws here too, while text() turns it into "<null>".
    if (!n || !*n) throw std::runtime_error("count failed: " + sql);
    return **n;
  }
  std::string text(const std::string& sql) {
    auto t = doc.conn.query_text(sql);
    if (!t) throw std::runtime_error("query failed: " + sql);
    return t->value_or("<null>");
  }
  void exec(const std::string& sql) {
    if (auto r = doc.conn.exec(sql); !r) throw std::runtime_error(r.error().message);
  }
};

}  // namespace ruvarivedo::store::testing
