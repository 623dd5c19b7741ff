// The campaign file: identification, migrations, refusals, the open document and its rows.
#include <array>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "campaign/store/file/doc.hpp"
#include "campaign/store/document/open_doc.hpp"
#include "campaign/store/recipients/fold.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/file/schema.hpp"
#include "support/temp_home.hpp"

namespace ruvarivedo::store {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

struct CampaignFile : ::testing::Test {
  ruvarivedo::testing::TempHome home;
  int made = 0;
  fs::path at(const std::string& name) { return home.root / name; }

  // A file as an older program left it: the base tables and the steps up to `version`.
  fs::path old_file(int version) {
    fs::path p = at(fmt::format("v{}-{}.ruvarivedo", version, ++made));
    auto conn = sqlite::Connection::open_read_write(p);
    std::string sql = "BEGIN;" + std::string(base_schema_text());
    for (int step = 2; step <= version; ++step) sql += migration_step_text(step);
    sql += fmt::format("PRAGMA application_id = {}; PRAGMA user_version = {}; COMMIT;", campaign_application_id, version);
    EXPECT_TRUE(conn->exec(sql));
    return p;
  }
  static std::string schema_of(sqlite::Connection& conn) {
    auto st = conn.prepare("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name");
    std::string out;
    while (*st->step()) out += fmt::format("{}|{}|{}|{}\n", st->text(0), st->text(1), st->text(2), st->text(3));
    return out;
  }
  static std::int64_t pragma(sqlite::Connection& conn, const char* name) {
    return conn.query_int64(fmt::format("PRAGMA {}", name))->value();
  }
};

TEST_F(CampaignFile, NewFileIsIdentifiedAndHasTheElevenTables) {
  auto doc = create_campaign_db(at("new.db"), {"Nom", "Prénom"});
  ASSERT_TRUE(doc) << doc.error().message;
  EXPECT_EQ(pragma(doc->conn, "application_id"), 0x43525631);
  EXPECT_EQ(pragma(doc->conn, "user_version"), 5);
  EXPECT_EQ(pragma(doc->conn, "foreign_keys"), 1);
  EXPECT_EQ(*doc->conn.query_text("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(pragma(doc->conn, "synchronous"), 1);  // NORMAL
  auto tables = doc->conn.query_text(
      "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name)");
  EXPECT_EQ(**tables,
            "attachments,columns,events,highlight_labels,message,meta,recipients,sending_recipients,sendings,settings,"
            "test_addresses");
  auto cols = doc->conn.query_text("SELECT group_concat(label || '=' || merge_key, ',') FROM columns ORDER BY position");
  EXPECT_EQ(**cols, "Nom=nom,Prénom=prenom");
  EXPECT_EQ(**doc->conn.query_int64("SELECT COUNT(*) FROM meta WHERE key IN ('created_at', 'created_by', 'file_uuid')"), 3);
  EXPECT_EQ(doc->conn.query_text("SELECT value FROM meta WHERE key = 'file_uuid'")->value().size(), 21u);
  EXPECT_EQ(**doc->conn.query_text("SELECT value FROM meta WHERE key = 'created_by'"), "Ruvarivedo Desktop 11.0.1");
  EXPECT_FALSE(is_dirty(*doc));
}

TEST_F(CampaignFile, OlderVersionsMigrateToTheSameSchema) {
  auto fresh = create_campaign_db(at("new.db"), {});
  ASSERT_TRUE(fresh);
  const std::string expected = schema_of(fresh->conn);
  for (int version : {1, 2, 3, 4}) {
    SCOPED_TRACE(version);
    fs::path p = old_file(version);
    auto doc = open_campaign_db(p);
    ASSERT_TRUE(doc) << doc.error().message;
    EXPECT_EQ(pragma(doc->conn, "user_version"), 5);
    EXPECT_EQ(schema_of(doc->conn), expected);
    EXPECT_FALSE(is_dirty(*doc));
  }
}

TEST_F(CampaignFile, CurrentVersionRunsNoMigration) {
  fs::path p = old_file(5);
  {
    auto conn = sqlite::Connection::open_read_write(p);
    std::int64_t before = conn->total_changes();
    ASSERT_TRUE(migrate_campaign_file(*conn));
    EXPECT_EQ(conn->total_changes(), before);
    EXPECT_FALSE(conn->in_transaction());
  }
}

TEST_F(CampaignFile, RefusalsUseTheExactTexts) {
  const std::string not_campaign = "Ce fichier n'est pas un fichier de campagne Ruvarivedo.";
  const std::string newer =
      "Ce fichier a été créé par une version plus récente d'Ruvarivedo : mettez l'application à jour pour l'ouvrir.";
  auto refused = [&](const fs::path& p) {
    auto doc = open_campaign_db(p);
    return doc ? std::string("opened") : doc.error().message;
  };

  {  // an ordinary SQLite database
    auto c = sqlite::Connection::open_read_write(at("plain.db"));
    ASSERT_TRUE(c->exec("CREATE TABLE t (x); PRAGMA user_version = 5;"));
  }
  EXPECT_EQ(refused(at("plain.db")), not_campaign);
  // not a database at all
  { std::FILE* f = std::fopen(at("text.db").c_str(), "w"); std::fputs("hello, this is not SQLite at all", f); std::fclose(f); }
  EXPECT_EQ(refused(at("text.db")), not_campaign);

  fs::path v6 = old_file(5);
  { ASSERT_TRUE(sqlite::Connection::open_read_write(v6)->exec("PRAGMA user_version = 6")); }
  EXPECT_EQ(refused(v6), newer);
  auto c = sqlite::Connection::open_read_only(v6);
  EXPECT_EQ(check_campaign_file(*c).error().message, newer);  // and nothing was changed
  EXPECT_EQ(pragma(*c, "user_version"), 6);

  // A version that no file of ours carries, or one below what its tables are: never migrated
  // (which would add the consent column a second time), refused as a modified file.
  for (int version : {0, -1}) {
    fs::path p = old_file(5);
    { ASSERT_TRUE(sqlite::Connection::open_read_write(p)->exec(fmt::format("PRAGMA user_version = {}", version))); }
    EXPECT_EQ(refused(p), fmt::format("Ce fichier de campagne est endommagé ou a été modifié (version de format {} "
                                      "inconnue) : ouverture refusée.",
                                      version));
  }
  fs::path claims4 = old_file(5);
  { ASSERT_TRUE(sqlite::Connection::open_read_write(claims4)->exec("PRAGMA user_version = 4")); }
  EXPECT_EQ(refused(claims4),
            "Ce fichier de campagne est endommagé ou a été modifié (ses tables ne correspondent pas à sa version de "
            "format) : ouverture refusée.");
}

TEST_F(CampaignFile, RecipientColumnsMustBeOurs) {
  struct Case {
    const char* column;
    bool accepted;
  };
  for (auto [column, accepted] : {Case{"c", false}, Case{"c1a", false}, Case{"nickname", false},
                                  Case{"C12", false}, Case{"c007", true}, Case{"c12", true}}) {
    SCOPED_TRACE(column);
    fs::path p = old_file(5);
    {
      auto conn = sqlite::Connection::open_read_write(p);
      ASSERT_TRUE(conn->exec(fmt::format("ALTER TABLE recipients ADD COLUMN {} TEXT", sqlite::quote_identifier(column))));
    }
    auto doc = open_campaign_db(p);
    if (accepted) {
      EXPECT_TRUE(doc) << doc.error().message;
    } else {
      ASSERT_FALSE(doc);
      EXPECT_EQ(doc.error().message,
                fmt::format("Ce fichier de campagne est endommagé ou a été modifié (colonne « {} » inattendue) : "
                            "ouverture refusée.",
                            column));
    }
    doc = {};
    fs::remove(p);
  }
}

TEST_F(CampaignFile, SchemaCodeInAFileDoesNotRunWithOurFunctions) {
  // A file whose view calls a function of ours is refused at opening; and should schema code
  // reach a connection all the same, with the schema untrusted SQLite refuses to run a function
  // not declared harmless from there, so a shared file cannot act on our behalf.
  fs::path p = old_file(5);
  { ASSERT_TRUE(sqlite::Connection::open_read_write(p)->exec("CREATE VIEW v AS SELECT side_effect() AS x")); }
  auto refused = open_campaign_db(p);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "Ce fichier de campagne est endommagé ou a été modifié (objet « v » inattendu) : ouverture refusée.");
  { ASSERT_TRUE(sqlite::Connection::open_read_write(p)->exec("DROP VIEW v")); }
  auto doc = open_campaign_db(p);
  ASSERT_TRUE(doc) << doc.error().message;
  ASSERT_TRUE(doc->conn.exec("CREATE VIEW v AS SELECT side_effect() AS x"));
  auto side_effect = [](sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_int(ctx, 1); };
  ASSERT_TRUE(doc->conn.create_function("side_effect", 0, 0, side_effect));
  EXPECT_TRUE(doc->conn.exec("SELECT side_effect()"));
  auto from_view = doc->conn.exec("SELECT * FROM v");
  ASSERT_FALSE(from_view);
  EXPECT_NE(from_view.error().message.find("unsafe use"), std::string::npos) << from_view.error().message;
  // Defensive mode: the schema cannot be rewritten through the connection.
  EXPECT_FALSE(doc->conn.exec("PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = '' WHERE name = 'v';"));
}

TEST_F(CampaignFile, GridSettingGivesTheInitialSort) {
  struct Case {
    std::optional<std::string> grid;
    std::optional<std::string> sort_by;
    bool sort_asc;
  };
  for (const auto& [grid, sort_by, sort_asc] :
       {Case{std::nullopt, std::nullopt, false}, Case{"{}", std::nullopt, true},
        Case{R"({"sortBy":"c1","sortAsc":false})", "c1", false}, Case{R"({"sortBy":3,"sortAsc":"yes"})", std::nullopt, true},
        Case{"not json", std::nullopt, false}}) {
    SCOPED_TRACE(grid.value_or("<none>"));
    fs::path p = old_file(5);
    if (grid) { ASSERT_TRUE(sqlite::Connection::open_read_write(p)->run("INSERT INTO settings VALUES ('grid', ?1)", *grid)); }
    auto doc = open_campaign_db(p);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->view.sortBy, sort_by);
    EXPECT_EQ(doc->view.sortAsc, sort_asc);
    doc = {};
    fs::remove(p);
  }
}

TEST(Tokens, TwentyOneCharactersFromTheAlphabet) {
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    std::string t = new_token();
    ASSERT_EQ(t.size(), 21u);
    ASSERT_EQ(t[0], 'd');
    for (char c : t.substr(1)) ASSERT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << t;
    seen.insert(t);
  }
  EXPECT_EQ(seen.size(), 2000u);
}

// Each character after the first takes each of the 36 equally often: 36,000 tokens give about
// 1,000 of each at every place, far (about five deviations) inside the bounds, where a character
// favoured by a skewed draw shows a quarter more or less.
TEST(Tokens, EveryPlaceTakesEveryCharacterEvenly) {
  static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::vector<std::array<int, 36>> counts(token_size);
  std::string t(token_size, ' ');
  for (int i = 0; i < 36000; ++i) {
    new_token_into(t.data());
    for (std::size_t at = 1; at < token_size; ++at) {
      const auto c = alphabet.find(t[at]);
      ASSERT_NE(c, std::string_view::npos) << t;
      ++counts[at][c];
    }
  }
  for (std::size_t at = 1; at < token_size; ++at)
    for (std::size_t c = 0; c < alphabet.size(); ++c) {
      EXPECT_GT(counts[at][c], 850) << "place " << at << ", " << alphabet[c];
      EXPECT_LT(counts[at][c], 1150) << "place " << at << ", " << alphabet[c];
    }
}

TEST(LegacyFields, MapsOldFieldNamesToColumns) {
  LegacyFieldColumn map{{{"Prénom", "prenom"}, {"Ville", "ville"}}, {{7, "prenom"}}};
  EXPECT_EQ(map("E-Mail"), "email");
  EXPECT_EQ(map("PRéNOM"), "c7");
  EXPECT_EQ(map("PRÉNOM"), std::nullopt);  // only ASCII letters ignore case
  EXPECT_EQ(map("ville"), std::nullopt);  // an old column whose key has no new column
  EXPECT_EQ(map("Pays"), std::nullopt);
}

TEST(Fold, FoldsAccentsAndCase) {
  struct Case {
    std::string_view in, out;
  };
  for (auto [in, out] : {Case{"Éléonore ŒUF ß", "eleonore oeuf ss"}, Case{"ÀÉÎÕÜÇÑÝŸÆ", "aeiouc" "nyyae"},
                         Case{"Ðá Ā Σ", "ða ā σ"}, Case{"İ", "i\u0307"}, Case{"x×÷", "x×÷"},
                         Case{"ABC ¿? 123", "abc ¿? 123"}, Case{"", ""}, Case{"\xff\xfe", ""}}) {
    EXPECT_EQ(cor_fold(in), out) << in;
  }
}

TEST_F(CampaignFile, FoldAsSqlFunctionAlwaysGivesText) {
  auto doc = create_campaign_db(at("f.db"), {});
  ASSERT_TRUE(doc);
  EXPECT_EQ(**doc->conn.query_text("SELECT cor_fold('Ärger')"), "arger");
  for (const char* arg : {"NULL", "12", "x'c3'", "CAST(x'ff' AS TEXT)"})
    EXPECT_EQ(**doc->conn.query_text(fmt::format("SELECT cor_fold({})", arg)), "") << arg;
}

// ---------------------------------------------------------------- settings, meta, message

struct Rows : CampaignFile {
  CampaignDoc doc;
  void SetUp() override {
    auto d = create_campaign_db(at("rows.db"), {});
    ASSERT_TRUE(d);
    doc = std::move(*d);
  }
};

TEST_F(Rows, SettingWritesOnlyWhatChanges) {
  ASSERT_TRUE(set_setting(doc, "batches", json::parse(R"({"enabled":true,"size":2000,"pause":60.5})")));
  mark_clean(doc);
  std::int64_t changes = doc.conn.total_changes();
  struct Case {
    const char* value;
    bool writes;
  };
  for (auto [value, writes] : {Case{R"({"pause":60.5,"size":2000,"enabled":true})", false},  // key order
                               Case{R"({"enabled":true,"size":2000.0,"pause":60.5})", true},  // 2000 is no 2000.0
                               Case{R"({"enabled":true,"size":2000,"pause":60.5,"x":null})", true},
                               Case{R"([1,2])", true}, Case{R"([2,1])", true}}) {
    SCOPED_TRACE(value);
    ASSERT_TRUE(set_setting(doc, "batches", json::parse(value)));
    EXPECT_EQ(doc.conn.total_changes() != changes, writes);
    EXPECT_TRUE(json_same_value(**get_setting(doc, "batches"), json::parse(value)));
    changes = doc.conn.total_changes();
  }
  // back to the clean value by hand still counts as changed: the rule is the change count
  ASSERT_TRUE(set_setting(doc, "batches", json::parse(R"({"enabled":true,"size":2000,"pause":60.5})")));
  EXPECT_TRUE(is_dirty(doc));
}

TEST_F(Rows, UnreadableSettingReadsAsAbsentAndIsOverwritten) {
  ASSERT_TRUE(doc.conn.exec("INSERT INTO settings VALUES ('filters', '{oops')"));
  EXPECT_EQ(*get_setting(doc, "filters"), std::nullopt);
  // Nested past any record's depth: as unreadable as broken JSON, and never copied or compared.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  ASSERT_TRUE(doc.conn.run("INSERT INTO settings VALUES ('grid', ?1)", deep));
  EXPECT_EQ(*get_setting(doc, "grid"), std::nullopt);
  ASSERT_TRUE(set_setting(doc, "grid", json::array()));
  EXPECT_EQ(*get_setting(doc, "nothing"), std::nullopt);
  ASSERT_TRUE(set_setting(doc, "filters", json::object()));
  EXPECT_EQ(**get_setting(doc, "filters"), json::object());
}

TEST_F(Rows, MessageWriteIsSkippedWhenNothingChanged) {
  MessageRow m = *read_message(doc);
  EXPECT_EQ(m, MessageRow{});
  m.subject = "Bonjour";
  m.editor_mode = "blocks";
  ASSERT_TRUE(write_message(doc, m));
  EXPECT_EQ(*read_message(doc), m);
  ASSERT_TRUE(doc.conn.exec("UPDATE message SET updated_at = 'before'"));
  mark_clean(doc);
  ASSERT_TRUE(write_message(doc, *read_message(doc)));
  EXPECT_FALSE(is_dirty(doc));
  EXPECT_EQ(**doc.conn.query_text("SELECT updated_at FROM message"), "before");
  m.editor_source = "{}";
  ASSERT_TRUE(write_message(doc, m));
  EXPECT_TRUE(is_dirty(doc));
  EXPECT_EQ(*read_message(doc), m);
  EXPECT_NE(**doc.conn.query_text("SELECT updated_at FROM message"), "before");
  m.editor_mode = "word";  // the table refuses it
  auto bad = write_message(doc, m);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("Erreur du fichier de campagne : ")) << bad.error().message;
  ASSERT_TRUE(doc.conn.exec("DELETE FROM message"));
  EXPECT_EQ(read_message(doc).error().message, "Fichier de campagne incomplet : le message manque.");
}

TEST_F(Rows, MetaAndFileIdentity) {
  ASSERT_TRUE(set_meta(doc, "legacy_source", "a.emailing"));
  ASSERT_TRUE(set_meta(doc, "legacy_source", "b.emailing"));
  EXPECT_EQ(**doc.conn.query_text("SELECT value FROM meta WHERE key = 'legacy_source'"), "b.emailing");
  auto before = **doc.conn.query_text("SELECT value FROM meta WHERE key = 'file_uuid'");
  ASSERT_TRUE(set_file_uuid(doc.conn, "dnewnewnewnewnewnewnew"));
  EXPECT_NE(**doc.conn.query_text("SELECT value FROM meta WHERE key = 'file_uuid'"), before);
}

}  // namespace
}  // namespace ruvarivedo::store
