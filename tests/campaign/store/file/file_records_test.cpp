// The working-copy sidecar and the recents file as text: what reads, what does not.
#include "campaign/store/file/file_records.hpp"

#include <gtest/gtest.h>

namespace ruvarivedo::store {
namespace {

// The size 0 and the empty modified are what a cloud object or array without them reads as, so the
// cases below compare equal to this one.
const CloudRef clients{"A1", "Clients", "Offre.ruvarivedo", "", 0};

// A case with nullopt expects the whole text refused, not a record with the bad field left out.
// The pid must fit 32 bits unsigned: 4294967295 reads, 4294967296 does not. An unknown key such as
// "later" is passed over, but one element too many in the array form is refused.
TEST(WorkInfoText, ReadsObjectsAndArraysAndRefusesTheRest) {
  struct Case {
    const char* text;
    std::optional<WorkInfo> info;
  };
  const Case cases[] = {
      {R"({"source":"/d/a.ruvarivedo","cloud":null,"pid":7})", WorkInfo{"/d/a.ruvarivedo", std::nullopt, 7}},
      {R"({"pid":7})", WorkInfo{std::nullopt, std::nullopt, 7}},
      {R"({"pid":7,"cloud":{"folder":"Clients","name":"Offre.ruvarivedo","account":"A1"},"later":true})",
       WorkInfo{std::nullopt, clients, 7}},
      {R"(["/d/a.ruvarivedo",null,7])", WorkInfo{"/d/a.ruvarivedo", std::nullopt, 7}},
      {R"([null,["A1","Clients","Offre.ruvarivedo"],4294967295])", WorkInfo{std::nullopt, clients, 4294967295u}},
      {"  {\"pid\":7}\n", WorkInfo{std::nullopt, std::nullopt, 7}},
      {R"({"source":null})", std::nullopt},              // pid is required
      {R"([null,null])", std::nullopt},                  // so it is in the array form
      {R"([null,null,7,"more"])", std::nullopt},         // longer than the record
      {R"({"pid":-1})", std::nullopt},
      {R"({"pid":4294967296})", std::nullopt},
      {R"({"pid":7.5})", std::nullopt},
      {R"({"pid":"7"})", std::nullopt},
      {R"({"pid":7,"pid":8})", std::nullopt},            // a key given twice
      {R"({"pid":7} x)", std::nullopt},                  // text after the value
      {R"({"pid":7,"source":3})", std::nullopt},
      {R"({"pid":7,"cloud":{"name":"Offre.ruvarivedo"}})", std::nullopt},  // a CloudRef needs its folder
      {R"({"pid":7,"cloud":{"folder":"F","name":"n","size":-4}})", std::nullopt},
      {"7", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_work_info(c.text), c.info) << c.text;
}

// The text is compared to the byte, so key order counts, and a missing source or cloud must be
// written as null, not dropped.
TEST(WorkInfoText, WrittenCompactWithEveryKey) {
  EXPECT_EQ(work_info_text(WorkInfo{std::nullopt, std::nullopt, 12}), R"({"source":null,"cloud":null,"pid":12})");
  EXPECT_EQ(work_info_text(WorkInfo{"/d/é.ruvarivedo", clients, 3}),
            R"({"source":"/d/é.ruvarivedo","cloud":{"account":"A1","folder":"Clients","name":"Offre.ruvarivedo",)"
            R"("size":0,"modified":""},"pid":3})");
  // The byte \xff cannot occur in UTF-8, which JSON text requires, so such a path yields no text
  // at all rather than an altered path.
  EXPECT_EQ(work_info_text(WorkInfo{"/d/\xff.ruvarivedo", std::nullopt, 3}), std::nullopt);
  auto round = parse_work_info(*work_info_text(WorkInfo{"/d/x", clients, 9}));
  EXPECT_EQ(round, (WorkInfo{"/d/x", clients, 9}));
}

// Refusal gives nullopt, which stays distinct from the empty list that "[]" gives. In the case
// with "/a" and "/b", "/a" is complete, but "/b" lacks openedAt and takes the whole list down with
// it. Unlike in the working-copy record, a null cloud is refused here, in both the object and the
// array form.
TEST(RecentsText, OneUnreadableEntryEmptiesTheList) {
  struct Case {
    const char* text;
    std::optional<std::vector<Recent>> list;
  };
  const Case cases[] = {
      {"[]", std::vector<Recent>{}},
      {R"([{"path":"/a","openedAt":"t"}])", std::vector<Recent>{{"/a", "t", std::nullopt}}},
      {R"([["/a","t"],["cloud:A1:Clients/Offre.ruvarivedo","u",{"folder":"Clients","name":"Offre.ruvarivedo","account":"A1"}]])",
       std::vector<Recent>{{"/a", "t", std::nullopt}, {"cloud:A1:Clients/Offre.ruvarivedo", "u", clients}}},
      {R"([{"path":"/a","openedAt":"t","cloud":null}])", std::nullopt},  // no Cloud place leaves the key out
      {R"([{"path":"/a","openedAt":"t"},{"path":"/b"}])", std::nullopt},
      {R"([["/a","t",null]])", std::nullopt},
      {R"([["/a","t",{"folder":"F","name":"n"},1]])", std::nullopt},
      {R"([{"path":"/a","openedAt":"t","cloud":{"folder":"F"}}])", std::nullopt},
      {R"({"path":"/a","openedAt":"t"})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_recents(c.text), c.list) << c.text;
}

}  // namespace
}  // namespace ruvarivedo::store
