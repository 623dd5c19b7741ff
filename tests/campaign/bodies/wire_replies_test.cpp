// The sub-commands' replies as the page receives them, byte for byte, over a session that meets
// every kind of local reply (the document information, the records that carry it, lists, counts,
// nulls), against tests/fixtures/wire/replies.jsonl (support/wire_sample.hpp).
#include <gtest/gtest.h>

#include <fstream>

#include "bodies_fixture.hpp"
#include "options/options_home.hpp"
#include "support/wire_sample.hpp"

namespace ruvarivedo::testing {
namespace {

using nlohmann::json;

// Plays one fixed list of sub-commands, in order, over a single campaign session and turns each
// outcome, success or failure, into one line of JSON. The lines are joined and compared in one go
// with the committed sample. The steps share the session's state: the rows, columns and files left
// by one are what the next ones act on, so adding, moving or dropping a step can change the lines
// after it as well. The options are reset before the session exists and again once it is gone.
struct Step {
  std::string cmd;
  json args;
};

// The options are the process's: loaded here from their own home, with their defaults, before the
// session's home is made, so that the replies that carry them (the log folder) do not depend on
// which test of the program loaded them first, nor on what it left.
struct DefaultOptions {
  DefaultOptions() { reset_options(); }
  // As the first base of the fixture this is destroyed last, so the reset comes after
  // BodiesFixture is gone and the next test does not start from this session's options.
  ~DefaultOptions() { reset_options(); }
};
// Bases are built from left to right, so DefaultOptions has to stay first: swapped, the session's
// home would be made before the options were reset.
struct WireReplies : DefaultOptions, BodiesFixture {};

TEST_F(WireReplies, SessionRepliesAreTheCommittedBytes) {
  // Names rows by their ids, so the steps that use it have to come after rows_insert.
  const json some = {{"kind", "ids"}, {"ids", {1, 2}}};
  const json view = {{"kind", "view"}};
  const json all = {{"kind", "all"}};
  const std::string saved = file("clients.ruvarivedo").string();
  const std::string csv = file("liste.csv").string();
  {
    // The inner block closes the stream, which puts the text on disk before import_preview reads
    // it.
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
    // A failure is part of the sample too: it is written under "error" and the session goes on, as
    // the first doc_info needs.
    if (r)
      line["ok"] = *r;
    else
      line["error"] = r.error().message;
    // dump() escapes line breaks inside strings and sorts the keys, so a reply stays on one line
    // in a fixed order. The two homes are handled one after the other, the options' under a name
    // of its own, since their paths belong to the run and not to the reply.
    got += wire_stable(wire_stable(line.dump(), home.root.string()), options_home().home.root.string(), "$OPTIONS_HOME") + "\n";
  }

  expect_wire_sample("replies.jsonl", got);
}

}  // namespace
}  // namespace ruvarivedo::testing
