// Writing the grid records and the document information: every key present, null for absent
// values, keys in byte order.
#include <gtest/gtest.h>

#include "campaign/bodies/result_writing.hpp"
#include "campaign/records/doc_info.hpp"
#include "campaign/store/file/cloud_doc_names.hpp"
#include "support/record_cases.hpp"

namespace {

using namespace ruvarivedo;
using namespace ruvarivedo::records;
using nlohmann::json;

// Keys of every object in the text, in the order they appear.
std::vector<std::string> keys_of(const json& j) {
  std::vector<std::string> out;
  // A plain nlohmann json object keeps its keys sorted, so this shows which keys exist but cannot
  // reveal a wrong order in a written text. The value must be an object, since key() throws on
  // array iterators.
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(GridWriting, RowWithoutOptionalValues) {
  GridRow row{7, "a@b.fr", "ok"};
  auto text = to_json_value(row)->dump();
  // The five unset values appear as null and the empty value list as [], so a reader finds the
  // same nine keys in every row.
  EXPECT_EQ(text,
            R"({"consent":null,"email":"a@b.fr","highlight":null,"id":7,"problem":null,"sentAt":null,)"
            R"("sentMarkedAt":null,"state":"ok","values":[]})");
  GridRow full{8, "c@d.fr", "invalid", 3, true, "2026-01-02", "2026-01-03", "Adresse invalide", {"x", ""}};
  EXPECT_EQ(keys_of(json(full)), (std::vector<std::string>{"consent", "email", "highlight", "id", "problem", "sentAt",
                                                            "sentMarkedAt", "state", "values"}));
  // An empty cell stays an empty text in its place; dropping it would shift the following values
  // to the wrong columns.
  EXPECT_EQ(json(full)["values"], json::array({"x", ""}));
  EXPECT_EQ(json(std::vector<GridRow>{}).dump(), "[]");
}

TEST(GridWriting, ColumnsCountsAndReports) {
  EXPECT_EQ(json(Column{2, "Prénom", "prenom", 1, std::nullopt}).dump(),
            R"({"id":2,"label":"Prénom","mergeKey":"prenom","position":1,"width":null})");
  // The first number is the total and the others are the states: 6 + 1 + 1 + 1 + 0 + 0 + 1 = 10.
  EXPECT_EQ(json(StateCounts{10, 6, 1, 1, 1, 0, 0, 1}).dump(),
            R"({"bounced":0,"duplicate":1,"filtered":1,"invalid":1,"ok":6,"redlist":0,"total":10,"unsubscribed":1})");
  EXPECT_EQ(json(ReplaceResult{3, 2}).dump(), R"({"cells":3,"rows":2})");
  // The total is independent of the rows carried: here one row is sent out of 12.
  RowsPage<std::string> page{12, {"a@b.fr"}};
  EXPECT_EQ(json(page).dump(), R"({"rows":["a@b.fr"],"total":12})");
}

TEST(DocInfoWriting, NewCampaign) {
  DocInfo info;
  info.fileName = "Sans titre.ruvarivedo";
  info.dateFields = {"Date d'envoi", "Date d'envoi en lettres", "Heure d'envoi", "Jour d'envoi", "Mois d'envoi", "Année d'envoi"};
  json j = json(info);
  EXPECT_EQ(keys_of(j), (std::vector<std::string>{"cloud", "columns", "counts", "dateFields", "dirty", "fileName",
                                                   "functions", "highlightLabels", "listSource", "message", "path", "redo",
                                                   "suggestedCloud", "suggestedPath", "tracking", "trackingLocked", "undo",
                                                   "view", "viewGen", "viewLen", "warning"}));
  // These parts have no value in a new document, yet their keys must be there, holding null.
  for (const char* key : {"cloud", "listSource", "path", "redo", "suggestedCloud", "suggestedPath", "tracking", "undo", "warning"})
    EXPECT_TRUE(j[key].is_null()) << key;
  // Labels, functions and the message are never null: they are written as an empty object, an
  // empty list and an object whose fields are null.
  EXPECT_EQ(j["highlightLabels"].dump(), "{}");
  EXPECT_EQ(j["functions"].dump(), "[]");
  EXPECT_EQ(j["message"].dump(),
            R"({"editorMode":null,"editorRef":null,"fromEmail":null,"fromName":null,"html":null,"replyTo":null,"subject":null})");
  EXPECT_EQ(j["view"], json(ViewSpec{}));
  EXPECT_EQ(j["dirty"], false);
}

TEST(DocInfoWriting, FilledCampaign) {
  DocInfo info;
  info.cloud = store::new_cloud_ref("acc", "/f/", "a.ruvarivedo");
  info.highlightLabels = {{-1, "moins"}, {10, "dix"}, {2, "deux"}};
  info.tracking = Tracking{"t1", "Compte"};
  info.listSource = ListSourceInfo{"Fichier clients.csv", std::nullopt, "2026-01-01T10:00:00Z"};
  info.undo = "l'ajout d'un destinataire";
  json j = json(info);
  EXPECT_EQ(j["cloud"].dump(), R"({"account":"acc","folder":"/f/","modified":"","name":"a.ruvarivedo","size":0})");
  // Numeric keys become texts and sort as bytes, not as numbers: "-" comes before "1", and "10"
  // before "2".
  EXPECT_EQ(j["highlightLabels"].dump(), R"({"-1":"moins","10":"dix","2":"deux"})");
  EXPECT_EQ(j["tracking"].dump(), R"({"accountId":"t1","caption":"Compte"})");
  EXPECT_EQ(j["listSource"].dump(), R"({"label":"Fichier clients.csv","lastSync":null,"linkedAt":"2026-01-01T10:00:00Z"})");
  EXPECT_EQ(j["undo"], "l'ajout d'un destinataire");
}

TEST(DocInfoWriting, CompanionReplies) {
  RowsResult added{DocInfo{}, {4, 5}, std::nullopt};
  json a = json(added);
  EXPECT_EQ(keys_of(a), (std::vector<std::string>{"ids", "index", "info"}));
  EXPECT_TRUE(a["index"].is_null());
  EXPECT_EQ(a["ids"].dump(), "[4,5]");
  // The values are passed by position, and the first two are easy to swap: test is false and
  // scheduled is true. The last two are the batch and the number of batches.
  EXPECT_EQ(json(SendProgress{false, true, "send", 10, 100, 9, 1, 3}).dump(),
            R"({"batch":1,"batches":3,"done":10,"ok":9,"phase":"send","scheduled":true,"test":false,"total":100})");
  // With no sending in progress the reply is a JSON null, not an empty object.
  EXPECT_TRUE(to_json_value(std::optional<SendProgress>{})->is_null());
  EXPECT_TRUE(json(CloudSaveReply{})["conflict"].is_null());
  EXPECT_EQ(keys_of(json(ReplaceReply{})), (std::vector<std::string>{"info", "report"}));
}

// Every object of the written text, at any depth, lists its keys in ascending byte order; the
// text is read back with its own order kept.
void expect_keys_in_byte_order(const std::string& text) {
  // ordered_json keeps the keys as they stand in the text; plain json would sort them while
  // parsing and the check could never fail. The vector serves as a stack of values still to visit,
  // which replaces recursion.
  std::vector<nlohmann::ordered_json> pending{nlohmann::ordered_json::parse(text)};
  while (!pending.empty()) {
    // The value is moved out before pop_back destroys its slot. It must be a local, because
    // pushing the children below can reallocate the vector while `v` is still being iterated.
    auto v = std::move(pending.back());
    pending.pop_back();
    if (v.is_object()) {
      std::string previous;
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        // The first key has no predecessor, hence the flag: comparing it with the initial empty
        // text would wrongly fail for an empty key.
        if (!first) { EXPECT_LT(previous, it.key()) << text; }
        previous = it.key();
        first = false;
        pending.push_back(it.value());
      }
    } else if (v.is_array()) {
      for (auto& item : v) pending.push_back(item);
    }
  }
}

TEST(RepliesWriting, EveryObjectOfEveryReplyInByteOrder) {
  // Nested parts are filled in because one left null would give the walk no keys to check. The
  // same information is then embedded in several replies, so it is also checked at a greater
  // depth.
  DocInfo info;
  info.fileName = "Lettre.ruvarivedo";
  info.path = "/tmp/Lettre.ruvarivedo";
  info.cloud = store::new_cloud_ref("acc", "/f/", "Lettre.ruvarivedo");
  info.suggestedCloud = store::new_cloud_ref("acc", "/g/", "Suite.ruvarivedo");
  info.columns = {Column{1, "Prénom", "prenom", 0, 120}, Column{2, "Nom", "nom", 1, std::nullopt}};
  info.counts = StateCounts{3, 2, 1, 0, 0, 0, 0, 0};
  info.viewLen = 3;
  Finder finder;
  finder.rules = {Rule{"email", "contains", "x"}};
  finder.results = ResultsFilter{"opened", 2};
  info.view = ViewSpec{"a", "ok", 2, "c1", false, finder};
  info.message = Message{"a@b.fr", "A", "r@b.fr", "S", "<p>", "ref", "blocks"};
  // The keys are chosen so that numeric and byte order can be told apart from insertion order: the
  // text must list "-3", "1", then "10".
  info.highlightLabels = {{1, "un"}, {10, "dix"}, {-3, "moins trois"}};
  info.tracking = Tracking{"t", "Compte"};
  info.listSource = ListSourceInfo{"Liste", "2026-01-02T00:00:00Z", "2026-01-01T00:00:00Z"};
  info.functions = {"civilite"};
  info.dateFields = {"Send date", "Send date in words", "Send time", "Send day", "Send month", "Send year"};
  CloudEntry remote{"Lettre.ruvarivedo", "/f/", "campaign", 10, "20260101000000", "2026-01-01T00:00:00Z"};
  std::vector<json> replies = {
      json(info),
      json(RowsResult{info, {4, 5}, 0}),
      json(CloudSaveReply{info, CloudConflict{"changed", remote}}),
      json(ReplaceReply{info, ReplaceResult{2, 1}}),
      json(std::vector<GridRow>{GridRow{1, "a@b.fr", "ok", 2, false, "x", "y", "p", {"A", "B"}}}),
      json(SendProgress{true, false, "prepare", 0, 1, 0, 0, 0}),
      json(Progress{"download", 1, 2}),
      json(DiagnosticRow{"API", "https://127.0.0.1", false, 12, "refusé"}),
  };
  for (const auto& reply : replies) {
    std::string text = reply.dump();
    expect_keys_in_byte_order(text);
    // Writing is stable: a second write of the same value gives the same text.
    EXPECT_EQ(json::parse(text).dump(), text);
  }
  // Keys that share a beginning: the shorter first, then by the first differing byte.
  EXPECT_EQ(keys_of(json(ListSourceInfo{})), (std::vector<std::string>{"label", "lastSync", "linkedAt"}));
  // `sortAsc` and `sortBy` share "sort", so "A" against "B" decides; `state` follows because "t"
  // comes after "o".
  EXPECT_EQ(keys_of(json(ViewSpec{})), (std::vector<std::string>{"finder", "highlight", "search", "sortAsc", "sortBy", "state"}));
}

}  // namespace
