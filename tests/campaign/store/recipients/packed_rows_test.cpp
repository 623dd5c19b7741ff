// Rows packed from the request text read back as the ordinary reading of the same text gives them,
// and every text the packing cannot vouch for is left to that reading.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/bounded_json.hpp"
#include "campaign/records/row_args.hpp"
#include "campaign/store/recipients/packed_rows.hpp"
#include "platform/shell_page.hpp"

namespace ruvarivedo::store {
namespace {

using json = nlohmann::json;

std::string request(std::string_view rows, std::string_view more = "") {
  return std::string(R"({"cmd":"rows_insert","args":{)") + std::string(more) + R"("rows":)" + std::string(rows) + "}}";
}

// The rows as the ordinary parse and record reading give them.
records::Insert ordinary(const std::string& line) {
  auto req = base::parse_json(line);
  EXPECT_TRUE(req) << line;
  auto insert = read_value<records::Insert>(std::move((*req)["args"]));
  EXPECT_TRUE(insert) << insert.error();
  return *insert;
}

// The rows read back from the packed form.
records::Insert unpacked(json req) {
  auto insert = read_value<records::Insert>(std::move(req["args"]));
  EXPECT_TRUE(insert) << insert.error();
  EXPECT_TRUE(insert->rows.empty());
  PackedRowReader reader(insert->packed);
  records::Insert out;
  out.source = insert->source;
  std::string_view email;
  std::optional<bool> consent;
  while (reader.next_row(email, consent)) {
    records::RowIn row{std::string(email), {}, consent};
    PackedCell cell;
    while (reader.next_cell(cell)) row.values.emplace_back(cell.column, std::string(cell.text));
    out.rows.push_back(std::move(row));
  }
  EXPECT_EQ(reader.count(), out.rows.size());
  return out;
}

TEST(PackedRows, ReadBackAsTheOrdinaryReadingGivesThem) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[]", ""},
      {R"([{"email":"a@b.fr"}])", ""},
      {R"([{"email":"a@b.fr","values":[[1,"x"],[2,""]],"consent":true}])", ""},
      {R"( [ { "consent" : false , "values" : [ [ 3 , "y" ] ] , "email" : "" } , {"email":"z","consent":null} ] )",
       R"("source":"liste.csv",)"},
      // Escapes, a pair of surrogates, raw UTF-8 of every length, a NUL.
      {R"([{"email":"\"\\\/\b\f\n\r\t\u00e9\u20ac\ud83d\ude00","values":[[7,"é€😀\u0000"]]}])", ""},
      // Ids anywhere in 64 bits, the same column twice (the last counts, as in the list).
      {R"([{"email":"e","values":[[-9223372036854775808,"lo"],[9223372036854775807,"hi"],[0,"a"],[0,"b"],[-0,"c"]]}])",
       ""},
      {R"([{"email":"x"}])", R"("other":{"rows":[1.5]},)"},
  };
  for (const auto& [rows, more] : cases) {
    const std::string line = request(rows, more);
    auto packed = read_rows_insert_request(line);
    ASSERT_TRUE(packed) << line;
    EXPECT_EQ(unpacked(std::move(*packed)), ordinary(line)) << line;
  }
}

TEST(PackedRows, LeavesToTheOrdinaryReadingWhatItCannotVouchFor) {
  const std::vector<std::string> lines = {
      // Not a rows_insert, or its rows not where the command reads them.
      R"({"cmd":"rows_delete","args":{"rows":[]}})",
      R"({"args":{"rows":[]}})",
      R"({"cmd":"rows_insert","args":[[]]})",
      R"({"cmd":"rows_insert","args":{"rows":{}}})",
      // Names the plain parser would read differently: repeated, escaped.
      R"({"cmd":"rows_insert","args":{"rows":[],"rows":[{"email":"a"}]}})",
      R"({"cmd":"rows_insert","args":{"rows":[]},"args":{"rows":[]}})",
      R"({"cmd":"rows_insert","args":{"r\u006fws":[]}})",
      R"({"cmd":"rows_insert","args":{"rows":[{"em\u0061il":"a"}]}})",
      R"({"cmd":"rows_insert","args":{"rows":[{"email":"a","email":"b"}]}})",
      // Rows the record reading refuses or reads otherwise.
      R"({"cmd":"rows_insert","args":{"rows":[{}]}})",
      R"({"cmd":"rows_insert","args":{"rows":[["a",[],null]]}})",
      R"({"cmd":"rows_insert","args":{"rows":[{"email":"a","extra":1}]}})",
      R"({"cmd":"rows_insert","args":{"rows":[{"email":"a","values":null}]}})",
      R"({"cmd":"rows_insert","args":{"rows":[{"email":"a","values":[[1.0,"x"]]}]}})",
      R"({"cmd":"rows_insert","args":{"rows":[{"email":"a","values":[[1e2,"x"]]}]}})",
      R"({"cmd":"rows_insert","args":{"rows":[{"email":"a","values":[[9223372036854775808,"x"]]}]}})",
      R"({"cmd":"rows_insert","args":{"rows":[{"email":"a","values":[[01,"x"]]}]}})",
      R"({"cmd":"rows_insert","args":{"rows":[{"email":"a","values":[[1,"x",2]]}]}})",
      R"({"cmd":"rows_insert","args":{"rows":[{"email":"a","consent":1}]}})",
      R"({"cmd":"rows_insert","args":{"rows":[{"email":7}]}})",
      // Texts the parser refuses.
      R"({"cmd":"rows_insert","args":{"rows":[{"email":"\ud83d"}]}})",
      R"({"cmd":"rows_insert","args":{"rows":[{"email":"\ude00"}]}})",
      R"({"cmd":"rows_insert","args":{"rows":[{"email":"\x"}]}})",
      "{\"cmd\":\"rows_insert\",\"args\":{\"rows\":[{\"email\":\"\x01\"}]}}",
      "{\"cmd\":\"rows_insert\",\"args\":{\"rows\":[{\"email\":\"\xC0\xAF\"}]}}",
      "{\"cmd\":\"rows_insert\",\"args\":{\"rows\":[{\"email\":\"\xED\xA0\x80\"}]}}",
      "{\"cmd\":\"rows_insert\",\"args\":{\"rows\":[{\"email\":\"\xF4\x90\x80\x80\"}]}}",
      "{\"cmd\":\"rows_insert\",\"args\":{\"rows\":[{\"email\":\"\xE2\x82\"}]}}",
      R"({"cmd":"rows_insert","args":{"rows":[{"email":"a"},]}})",
      R"({"cmd":"rows_insert","args":{"rows":[{"email":"a"}]}} x)",
      R"({"cmd":"rows_insert","args":{"rows":[{"email":"a"}],}})",
      R"({"cmd":"rows_insert","args":{"rows":[{"email":"a"}]})",
      R"({"cmd":"rows_insert","args":{"rows":[{"email":"a"}]},"x":[[[]})",
  };
  for (const auto& line : lines) EXPECT_FALSE(read_rows_insert_request(line)) << line;
}

// A list long enough to be packed in two halves at once, the second from a row near the middle.
std::string long_rows(std::string_view middle) {
  std::string rows = "[";
  const auto some = [&](int from) {
    for (int i = from; i < from + 60000; ++i)
      rows += R"({"email":"contact)" + std::to_string(i) + R"(@exemple.fr","values":[[1,"v)" + std::to_string(i % 97) +
              R"("],[2,"w"]]},)";
  };
  some(0);
  rows += middle;
  rows += ",";
  some(60000);
  rows.back() = ']';
  return rows;
}

TEST(PackedRows, ALongListPackedInTwoHalvesReadsBackAsTheOrdinaryReadingGivesIt) {
  // Around the middle: plain rows; a cell, then an address, holding what stands between two rows
  // just past the halfway point (the second half's start taken there is no row's); rows whose
  // texts end or start with it.
  const std::vector<std::string> middles = {
      R"({"email":"m@exemple.fr"})",
      R"({"email":"t@exemple.fr","values":[[1,")" + std::string(6 << 20, 'y') + "},{" + std::string(4 << 20, 'z') +
          R"("]]})",
      R"({"email":"a)" + std::string(6 << 20, 'q') + R"(},{","values":[[1,"},{\"email\":\"f\"},{"],[2,"x},{"]]},{"consent":true,"email":"},{"})",
  };
  for (const auto& middle : middles) {
    const std::string line = request(long_rows(middle), R"("source":"liste.csv",)");
    auto packed = read_rows_insert_request(line);
    ASSERT_TRUE(packed) << middle.substr(0, 80);
    EXPECT_EQ(unpacked(std::move(*packed)), ordinary(line)) << middle.substr(0, 80);
  }
  // A row the packing cannot vouch for, in either half: the whole is left to the ordinary reading.
  for (const auto& line : {request(long_rows(R"({"email":"m"})").insert(1, R"({"email":"a","extra":1},)")),
                           request(long_rows(R"({"email":"m"})").replace(long_rows(R"({"email":"m"})").size() - 1, 1,
                                                                          R"(,{"email":"z","extra":1}])"))})
    EXPECT_FALSE(read_rows_insert_request(line));
}

// The window's message, as its bridge script posts a doc_call.
std::string message(std::string_view request, std::string_view kind = "invoke", std::string_view name = "doc_call") {
  return std::string(R"({"kind":")") + std::string(kind) + R"(","name":")" + std::string(name) + R"(","args":)" +
         std::string(request) + R"(,"token":"t0k"})";
}

TEST(PackedRows, TheWindowsMessageCarriesItsRowsPacked) {
  const std::string rows = R"([{"email":"\u00e9@b.fr","values":[[1,"x"],[-2,"\n"]],"consent":false},{"email":"c"}])";
  const std::string request = std::string(R"({"cmd":"rows_insert","args":{"rows":)") + rows + R"(,"source":null},"apiUrl":"http://h/api"})";
  const std::string text = message(request);
  auto packed = read_rows_insert_message(text);
  ASSERT_TRUE(packed) << text;
  // What the window hands on: the same call, its rows packed.
  auto call = platform::page::read_bridge_call(*packed, "t0k");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->name, "doc_call");
  EXPECT_EQ(call->args["apiUrl"], "http://h/api");
  EXPECT_EQ(call->args["cmd"], "rows_insert");
  EXPECT_EQ(unpacked(std::move(call->args)), ordinary(request));
}

TEST(PackedRows, LeavesToTheOrdinaryReadingAnyOtherMessage) {
  const std::string plain = request(R"([{"email":"a"}])");
  const std::vector<std::string> texts = {
      message(plain, "shell"),
      message(plain, "invoke", "editor_message"),
      message(R"({"cmd":"rows_delete","args":{"rows":[]}})"),
      message(R"({"cmd":"rows_insert","args":{"rows":[]},"args":{"rows":[]}})"),
      message(plain).replace(0, 1, R"({"args":{},)"),
      message(plain) + " x",
      // The harness's own line is not a message.
      plain,
  };
  for (const auto& text : texts) EXPECT_FALSE(read_rows_insert_message(text)) << text;
}

}  // namespace
}  // namespace ruvarivedo::store
