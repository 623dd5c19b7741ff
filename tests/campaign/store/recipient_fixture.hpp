/*
 * Builds a campaign database in a temporary home, with its undo triggers and the asked columns in
 * place, then lets tests insert rows by plain SQL. The ids that add and sending return are what
 * result takes to link a recipient to a sending. Failures throw std::runtime_error, because
 * GoogleTest's ASSERT macros cannot be used in a constructor or in a function that returns a
 * value.
 */
#pragma once
// A new campaign with helpers that write recipients, sendings and results straight into the file.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>

#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/document/open_doc.hpp"
#include "campaign/store/recipients/email_address.hpp"
#include "campaign/store/file/schema.hpp"
#include "campaign/store/recipients/undo_recording.hpp"
#include "support/temp_home.hpp"

namespace ruvarivedo::store::testing {

struct RecipientDoc {
  // Declared before doc, so it is built first and destroyed last: the folder must outlive the
  // document opened in it.
  ruvarivedo::testing::TempHome home;
  CampaignDoc doc;

  explicit RecipientDoc(const std::vector<std::string>& labels = {}) {
    auto made = create_campaign_db(home.root / "work.ruvarivedo", {});
    if (!made) throw std::runtime_error(made.error().message);
    doc = std::move(*made);
    if (auto r = rebuild_undo_triggers(doc); !r) throw std::runtime_error(r.error().message);
    for (const auto& l : labels)
      if (auto c = add_column(doc, l); !c) throw std::runtime_error(c.error().message);
    // Comes last so that it also covers the columns just added.
    mark_clean(doc);
  }

  // A recipient row as the row editing writes it; returns its id.
  std::int64_t add(const std::string& email, const std::map<std::int64_t, std::string>& cells = {},
                   std::optional<std::int64_t> highlight = {}, std::optional<int> consent = {}) {
    std::string names, marks;
    // Parameters 1 to 8 are the fixed columns, with ?8 used for both dates, so the cells start at
    // ?9. Cells for columns 1 and 3 add the marks ", ?9, ?10".
    int n = 8;
    for (const auto& [col, _] : cells) {
      names += fmt::format(", {}", quoted_column(col));
      marks += fmt::format(", ?{}", ++n);
    }
    auto st = doc.conn.prepare(fmt::format(
        "INSERT INTO recipients (token, email, email_key, domain, syntax_ok, highlight, tracking_consent, created_at, "
        "updated_at{}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8{})",
        names, marks));
    if (!st) throw std::runtime_error(st.error().message);
    st->bind(1, new_token()).bind(2, email).bind(3, email_key(email)).bind(4, email_domain(email));
    // check_email_syntax gives something when the address is wrong, hence the reversed 0 and 1.
    st->bind(5, check_email_syntax(email) ? 0 : 1).bind(6, highlight);
    st->bind(7, consent ? std::optional<std::int64_t>(*consent) : std::nullopt).bind(8, "2026-01-01T00:00:00.000Z");
    // Starts at 8 like n above. Both loops walk the same sorted map, so each value meets the mark
    // of its own column.
    int i = 8;
    for (const auto& [_, v] : cells) st->bind(++i, v);
    if (auto r = st->run(); !r) throw std::runtime_error(r.error().message);
    return doc.conn.last_insert_rowid();
  }

  std::string token(std::int64_t id) { return text(fmt::format("SELECT token FROM recipients WHERE id = {}", id)); }

  std::int64_t sending(const std::string& kind, const std::string& status, const std::string& at = "2026-02-01T10:00:00Z",
                       std::optional<std::string> scheduled = {}) {
    auto r = doc.conn.run(
        "INSERT INTO sendings (kind, campaign_name, status, requested_at, scheduled_for, nb_requested) VALUES (?1, 'c', "
        "?2, ?3, ?4, 1)",
        kind, status, at, scheduled);
    if (!r) throw std::runtime_error(r.error().message);
    return doc.conn.last_insert_rowid();
  }

  // The link is made by the recipient's token, not by its row id, and the stored address is a
  // plain 'x'.
  void result(std::int64_t sending, std::int64_t row, const std::string& result) {
    auto r = doc.conn.run("INSERT INTO sending_recipients (sending_id, token, email, result) VALUES (?1, ?2, 'x', ?3)",
                          sending, token(row), result);
    if (!r) throw std::runtime_error(r.error().message);
  }

  // A query that yields no value gives "<null>", whereas count throws in that case.
  std::string text(const std::string& sql) {
    auto t = doc.conn.query_text(sql);
    if (!t) throw std::runtime_error("query failed: " + sql + ": " + t.error().message);
    return t->value_or("<null>");
  }
  std::int64_t count(const std::string& sql) {
    auto n = doc.conn.query_int64(sql);
    if (!n || !*n) throw std::runtime_error("count failed: " + sql);
    return **n;
  }
  void exec(const std::string& sql) {
    if (auto r = doc.conn.exec(sql); !r) throw std::runtime_error(r.error().message);
  }
};

// A campaign with the two user columns "Ville" (`a`) and "Note" (`b`).
struct TwoColumnDoc : ::testing::Test {
  // Has to stay first: a and b are read from it as they are initialised.
  RecipientDoc d{{"Ville", "Note"}};
  std::int64_t a = list_columns(d.doc.conn).value().at(0).id;
  std::int64_t b = list_columns(d.doc.conn).value().at(1).id;
};

}  // namespace ruvarivedo::store::testing
