// Reading the Cloud, recents and conversion argument records; writing the Cloud replies.
#include <gtest/gtest.h>

#include "campaign/records/cloud_records.hpp"
#include "campaign/store/file/cloud_doc_names.hpp"
#include "support/record_cases.hpp"

namespace {

using namespace ruvarivedo;
using namespace ruvarivedo::records;
using ruvarivedo::testing::expect_round_trip;
using ruvarivedo::testing::read_ok;
using ruvarivedo::testing::reads;
using ruvarivedo::testing::run_cases;
using nlohmann::json;

// Checks the Cloud argument records in both directions, then the JSON written for Cloud replies
// and references. Reading cases compare the exact error, an empty one meaning that the input is
// accepted; writing cases compare the dumped text, so a changed key, order or null shows at once.
// Round trips tie both sides together: what is written must read back as an equal record.
TEST(CloudArgsReading, PresenceAndShapes) {
  // The array form can be stricter than the object form: `newName` may be missing from a
  // `legacy_import` object, but ["a"] is refused. For `doc_save_cloud`, [null, null] passes
  // because only the third position may be left out, while [null] is too short. A key that may be
  // absent is not always allowed to be null, as `overwrite` and `newName` show.
  run_cases({
      {"name_check only name", reads<NameCheckArgs>, R"({"name": "x"})", "missing field `cloud`"},
      {"name_check number args", reads<NameCheckArgs>, "5", "invalid type: integer `5`, expected struct A"},
      {"doc_save_cloud {}", reads<DocSaveCloudArgs>, "{}", ""},
      {"doc_save_cloud [null]", reads<DocSaveCloudArgs>, "[null]", "invalid length 1, expected struct A with 3 elements"},
      {"doc_save_cloud [null, null]", reads<DocSaveCloudArgs>, "[null, null]", ""},
      {"doc_save_cloud overwrite null", reads<DocSaveCloudArgs>, R"({"overwrite": null})",
       "invalid type: null, expected a boolean"},
      {"doc_save_as_cloud {}", reads<DocSaveAsCloudArgs>, "{}", "missing field `path`"},
      {"doc_open_cloud account null", reads<DocOpenCloudArgs>, R"({"path": "/", "name": "a", "account": null})", ""},
      {"doc_open_cloud short array", reads<DocOpenCloudArgs>, R"(["/", "a"])", ""},
      {"cloud_delete newName null", reads<CloudFileArgs>, R"({"path": "/", "name": "a", "newName": null})",
       "invalid type: null, expected a string"},
      {"cloud_move target as number", reads<CloudFileArgs>, R"({"path": "/", "name": "a", "target": 1})",
       "invalid type: integer `1`, expected a string"},
      {"recents_summary not a list", reads<PathsArgs>, R"({"paths": "a"})", R"(invalid type: string "a", expected a sequence)"},
      {"recents_list {}", reads<AccountArgs>, "{}", ""},
      {"recents_list null account", reads<AccountArgs>, R"({"account": null})", ""},
      {"recents_list null args", reads<AccountArgs>, "null", ""},
      {"cloud_file_forget {}", reads<UrlArgs>, "{}", "missing field `url`"},
      {"legacy_import only path", reads<LegacyImportArgs>, R"({"path": "a.emailing"})", ""},
      {"legacy_import newName 3", reads<LegacyImportArgs>, R"({"path": "a", "newName": 3})",
       "invalid type: integer `3`, expected a string"},
      {"legacy_import array needs newName", reads<LegacyImportArgs>, R"(["a"])",
       "invalid length 1, expected struct A with 2 elements"},
  });
  EXPECT_EQ(read_ok<DocSaveCloudArgs>("{}"), DocSaveCloudArgs{});
  // The absent new name and target read as empty texts, so this record does not distinguish an
  // absent key from an empty one.
  EXPECT_EQ(read_ok<CloudFileArgs>(R"({"path": "/", "name": "a"})"), (CloudFileArgs{"/", "a", "", ""}));
  EXPECT_EQ(read_ok<AccountArgs>(R"({"account": null})"), AccountArgs{});
}

TEST(CloudArgsWriting, WrittenRecordsReadBackUnchanged) {
  expect_round_trip(NameCheckArgs{"Lettre", true});
  // The empty last value must come back empty and not turn into a text.
  expect_round_trip(DocOpenCloudArgs{"/a/", "x.ruvarivedo", "acc", std::nullopt});
  expect_round_trip(DocSaveCloudArgs{std::nullopt, "n", true});
  expect_round_trip(DocSaveAsCloudArgs{"/", "n", false});
  expect_round_trip(CloudFileArgs{"/", "n", "m", "/b/"});
  expect_round_trip(PathsArgs{{"/a", "/b"}});
  expect_round_trip(AccountArgs{"acc"});
  expect_round_trip(UrlArgs{"https://x"});
  expect_round_trip(LegacyImportArgs{"a.emailing", "B"});
}

TEST(CloudRepliesWriting, EveryKeyInByteOrder) {
  CloudEntry entry{"a.ruvarivedo", "/f/", "campaign", 12, "20260101120000", std::nullopt};
  // The members are given with the name first, but the text lists the keys sorted, from `folder`
  // to `size`. The absent date is written as null and its key is kept.
  EXPECT_EQ(json(entry).dump(),
            R"({"folder":"/f/","kind":"campaign","modified":"20260101120000","modifiedAt":null,"name":"a.ruvarivedo","size":12})");
  // The nested entry must have the same form as an entry written alone.
  EXPECT_EQ(json(CloudConflict{"exists", entry})["remote"], json(entry));
  EXPECT_EQ(json(Progress{"upload", 5, 9}).dump(), R"({"done":5,"phase":"upload","total":9})");
  EXPECT_EQ(json(DiagnosticRow{"port", "http://127.0.0.1:1", true, std::nullopt, "ok"}).dump(),
            R"({"message":"ok","ms":null,"name":"port","ok":true,"url":"http://127.0.0.1:1"})");
}

TEST(CloudRefJson, RequiredPlaceAndDefaults) {
  run_cases({
      {"without folder", reads<store::CloudRef>, R"({"name": "a"})", "missing field `folder`"},
      {"size negative", reads<store::CloudRef>, R"({"folder": "/", "name": "a", "size": -1})",
       "invalid value: integer `-1`, expected usize"},
  });
  // Only the folder and name are required. The account, size and date left out here take the
  // values of a new reference with an empty account.
  EXPECT_EQ(read_ok<store::CloudRef>(R"({"folder": "/", "name": "a"})"), store::new_cloud_ref("", "/", "a"));
  // A new reference starts with size 0 and an empty modification text, not null.
  EXPECT_EQ(json(store::new_cloud_ref("acc", "/", "a")).dump(),
            R"({"account":"acc","folder":"/","modified":"","name":"a","size":0})");
}

}  // namespace
