// Another campaign file read as an import source: in a process whose memory runs out, the user
// is told the file is too large, in French, never "Erreur interne : std::bad_alloc"; a file
// changed by another program is told as changed, never in SQLite's words.
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "campaign/lists/campaign_reader.hpp"
#include "campaign/store/document/work_copy.hpp"
#include "support/bounded_child.hpp"
#include "support/temp_home.hpp"

namespace ruvarivedo::lists {
namespace {

namespace fs = std::filesystem;

TEST(CampaignReader, AFileLargerThanMemoryIsToldAsTooLarge) {
  ruvarivedo::testing::TempHome home;
  const fs::path work = home.root / "work";
  const fs::path file = home.root / "grande.ruvarivedo";
  {
    auto doc = store::create_campaign_document(work);
    ASSERT_TRUE(doc) << doc.error().message;
    // About 40 MB of cells: far more than the child below may take.
    ASSERT_TRUE(doc->conn.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
        "INSERT INTO recipients (token, email, email_key, domain, syntax_ok, created_at, updated_at, c1) "
        "SELECT 't' || i, 'r' || i || '@example.org', 'r' || i || '@example.org', 'example.org', 1, 'now', 'now', "
        "printf('%.400c', 'x') FROM n"));
    ASSERT_TRUE(store::save_document_to(*doc, file));
    store::close_document(std::move(*doc));
  }
  // About 24 MiB more than the child holds: the reading must say so, never die of its allocation.
  const std::string said = testing::in_child(std::size_t(24) << 20, [&] {
    auto r = read_campaign_contacts(file);
    return r ? std::string("read") : r.error().message;
  });
  EXPECT_EQ(said, "Ce fichier de campagne est trop volumineux pour la mémoire de cet ordinateur.");
}

// A file whose tables lack a column the reading names is told as modified, in French: never
// SQLite's "no such column: id".
TEST(CampaignReader, AMissingColumnIsToldAsAModifiedFile) {
  ruvarivedo::testing::TempHome home;
  const fs::path work = home.root / "work";
  struct Case {
    const char* change;
    std::string column;
  } cases[] = {{"ALTER TABLE columns RENAME COLUMN id TO ident", "id"},
               {"ALTER TABLE columns RENAME COLUMN position TO place", "position"}};
  for (const auto& c : cases) {
    const fs::path file = home.root / "changed.ruvarivedo";
    {
      auto doc = store::create_campaign_document(work);
      ASSERT_TRUE(doc) << doc.error().message;
      ASSERT_TRUE(doc->conn.exec(c.change)) << c.change;
      ASSERT_TRUE(store::save_document_to(*doc, file));
      store::close_document(std::move(*doc));
    }
    auto r = read_campaign_contacts(file);
    ASSERT_FALSE(r) << c.change;
    EXPECT_EQ(r.error().message, "Ce fichier de campagne est endommagé ou a été modifié (colonne « " + c.column +
                                     " » manquante) : ouverture refusée.")
        << c.change;
    fs::remove(file);
  }
}

}  // namespace
}  // namespace ruvarivedo::lists
