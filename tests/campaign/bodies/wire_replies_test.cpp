// The replies as the page receives them, byte for byte, over a session that meets every kind of
// local reply (the document information, the records that carry it, lists, counts, nulls). The
// texts are compared with tests/fixtures/wire/replies.jsonl, written from the core as it stood
// before its bodies answered records: a body that moves to a record must write the same bytes.
// RUVARIVEDO_WRITE_WIRE=1 writes the file again (only when a reply is meant to change).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "bodies_fixture.hpp"

namespace ruvarivedo::testing {
namespace {

using nlohmann::json;

struct Step {
  std::string cmd;
  json args;
};

// What changes from one run to the next: the temporary home and the clock.
std::string stable(std::string text, const std::string& root) {
  for (std::size_t at; (at = text.find(root)) != std::string::npos;) text.replace(at, root.size(), "$HOME");
  static const std::regex clock(R"(\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}(:\d{2}(\.\d+)?)?(Z|[+-]\d{2}:?\d{2})?)");
  text = std::regex_replace(text, clock, "<time>");
  // Recovery copies are named by a random id.
  static const std::regex copy_id(R"("id":"[0-9a-f-]{8,}")");
  return std::regex_replace(text, copy_id, R"("id":"<copy>")");
}

struct WireReplies : BodiesFixture {};

TEST_F(WireReplies, SessionRepliesAreTheCommittedBytes) {
  const json some = {{"kind", "ids"}, {"ids", {1, 2}}};
  const json view = {{"kind", "view"}};
  const json all = {{"kind", "all"}};
  const std::string saved = file("clients.ruvarivedo").string();
  const std::string csv = file("liste.csv").string();
  {
    std::ofstream out(csv);
    out << "email;Nom\nnouveau@exemple.fr;Nouveau\nautre@exemple.org;Autre\n";
  }
  const std::vector<Step> steps = {
      {"doc_info", json::object()},  // no campaign: the failure text
      {"doc_new", json::object()},
      {"doc_info", json::object()},
      {"column_add", {{"label", "Ville"}}},
      {"column_add", {{"label", "Code"}}},
      {"column_rename", {{"id", 3}, {"label", "Commune"}}},
      {"column_width", {{"id", 2}, {"width", 180}}},
      {"columns_reorder", {{"order", {1, 3, 2}}}},
      {"rows_insert",
       {{"rows",
         {{{"email", "ann@exemple.fr"}, {"values", {{2, "Ann"}, {3, "Lyon"}}}},
          {{"email", "bob@gmial.com"}, {"values", {{2, "Bob"}}}},
          {{"email", "pas-une-adresse"}},
          {{"email", "cy@exemple.fr"}, {"values", {{3, "Nice"}}}},
          {{"email", "ann@exemple.fr"}}}}}},
      {"row_add", json::object()},
      {"rows_duplicate", {{"target", some}}},
      {"row_update", {{"id", 1}, {"field", {{"kind", "column"}, {"id", 2}}}, {"value", "Anne"}}},
      {"rows_highlight", {{"target", some}, {"code", 2}}},
      {"highlight_label_set", {{"code", 2}, {"label", "VIP"}}},
      {"view_set", {{"spec", {{"search", "exemple"}}}}},
      {"view_rows", {{"offset", 0}, {"limit", 3}}},
      {"view_ids", {{"offset", 0}, {"limit", 10}}},
      {"view_index", {{"id", 4}}},
      {"view_index", {{"id", 999}}},
      {"view_set", {{"spec", json::object()}}},
      {"column_values", {{"column", 3}}},
      {"rows_set_value", {{"target", some}, {"column", 3}, {"value", "Paris"}}},
      {"rows_set_consent", {{"target", some}, {"consent", true}, {"by", "moi@exemple.fr"}}},
      {"rows_set_sent", {{"target", some}, {"sent", true}}},
      {"rows_replace", {{"target", all}, {"spec", {{"find", "Paris"}, {"replace", "Lille"}}}, {"apply", false}}},
      {"rows_replace", {{"target", all}, {"spec", {{"find", "Paris"}, {"replace", "Lille"}}}, {"apply", true}}},
      {"rows_emails", {{"target", all}}},
      {"rows_emails", {{"target", all}, {"domains", true}}},
      {"undo", json::object()},
      {"redo", json::object()},
      {"domains_list", json::object()},
      {"domains_typos", json::object()},
      {"domains_fix", {{"fixes", {{{"from", "gmial.com"}, {"to", "gmail.com"}}}}}},
      {"domains_rename", {{"domains", {"gmail.com"}}, {"to", "gmail.fr"}}},
      {"domains_delete", {{"domains", {"gmail.fr"}}}},
      {"rows_purge", {{"stateName", "invalid"}}},
      {"rows_delete", {{"target", {{"kind", "ids"}, {"ids", {6}}}}}},
      {"message_set",
       {{"message", {{"fromEmail", "moi@exemple.fr"}, {"fromName", "Moi"}, {"subject", "Bonjour {{Nom}}"},
                     {"html", "<p>Bonjour</p>"}}}}},
      {"editor_init", json::object()},
      {"message_options_get", json::object()},
      {"functions_get", json::object()},
      {"functions_set", {{"functions", {{{"name", "salut"}, {"ifTrue", "Bonjour"}, {"ifFalse", "Salut"}}}}}},
      {"functions_get", json::object()},
      {"setting_set", {{"key", "grid"}, {"value", {{"zoom", 2}}}}},
      {"attachments_list", json::object()},
      {"source_get", json::object()},
      {"source_unlink", json::object()},
      {"email_valid", {{"email", "a@b.fr"}}},
      {"email_valid", {{"email", "a@@b"}}},
      {"legacy_status", json::object()},
      {"options_get", json::object()},
      {"anonymize_check", json::object()},
      {"import_preview", {{"source", {{"kind", "csv"}, {"path", csv}}}}},
      {"doc_save_as", {{"path", saved}}},
      {"doc_save", json::object()},
      {"doc_save_conflict", json::object()},
      {"recents_list", json::object()},
      {"recents_summary", {{"paths", {saved}}}},
      {"work_orphans", json::object()},
      {"doc_close", json::object()},
      {"doc_open", {{"path", saved}}},
      {"anonymize_run", json::object()},
      {"recents_forget", {{"path", saved}}},
      {"recents_clear", json::object()},
      {"doc_close", json::object()},
      {"send_progress", json::object()},
      {"send_cancel", json::object()},
      {"lists_progress", json::object()},
      {"transfer_progress", json::object()},
  };

  std::string got;
  for (const auto& s : steps) {
    auto r = run(s.cmd, s.args);
    json line = {{"cmd", s.cmd}};
    if (r)
      line["ok"] = *r;
    else
      line["error"] = r.error().message;
    got += stable(line.dump(), home.root.string()) + "\n";
  }

  const std::string path = std::string(TEST_SOURCE_DIR) + "/tests/fixtures/wire/replies.jsonl";
  if (const char* w = std::getenv("RUVARIVEDO_WRITE_WIRE"); w && std::string(w) == "1") {
    std::ofstream(path, std::ios::binary) << got;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::stringstream want;
  want << in.rdbuf();
  // Line by line, so that a failure names the sub-command whose bytes moved.
  std::istringstream a(want.str()), b(got);
  std::string wa, gb;
  for (int n = 1;; ++n) {
    wa.clear();
    gb.clear();
    const bool more_wanted = bool(std::getline(a, wa));
    const bool more_got = bool(std::getline(b, gb));
    if (!more_wanted && !more_got) break;
    EXPECT_EQ(gb, wa) << "reply " << n;
  }
}

}  // namespace
}  // namespace ruvarivedo::testing
