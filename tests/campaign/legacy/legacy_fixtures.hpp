/*
 * Descriptions of databases are plain JSON here, and the shared database writer turns them into
 * files on disk. The small helpers build columns and tables, the big description puts them
 * together, and the two package writers lay the result out as a folder or pack files that are
 * already on disk into an archive. The package tests compare against the exact values below, so a
 * changed cell needs a matching change in their shared expectations. Both package writers run
 * gtest assertions inside a helper, so callers wrap them in ASSERT_NO_FATAL_FAILURE to stop when
 * one fails.
 */
#pragma once
// An old campaign with something in every table the conversion reads, and the packages made of it.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "support/legacy_database.hpp"

namespace ruvarivedo::legacy::fixtures {

using nlohmann::json;

// A braced list of pairs that each begin with a string becomes a JSON object, so this gives an
// object with the keys name and type.
inline json column(const char* name, const char* type) { return {{"name", name}, {"type", type}}; }

// Each row is an array of cells matched to the columns by position, so a new column needs a new
// cell in every row.
inline json table(const char* name, json columns, json rows) {
  return {{"name", name}, {"columns", std::move(columns)}, {"rows", std::move(rows)}};
}

// 2019-03-04 10:00:00 and 2019-03-05 00:00:00 as days since 1899-12-30.
constexpr double march_4_10h = 43528.0 + 10.0 / 24.0;
// A whole number of days is midnight; the expected text still spells it out as T00:00:00.
constexpr double march_5 = 43529.0;

// Rows that must survive sit beside rows that must be dropped: a blank colour label, a null colour
// code, a blank attachment path, a blank function name, a null test address and a log recipient
// without its idenvoi. Recipient ids come as 5, null, 2 to show the sorting. Where a row has two
// cells and begins with a string, json::array is spelled out, because {"old-uid", " "} inside
// another pair of braces would turn into an object with the key old-uid.
inline json full_campaign() {
  return {{"tables",
           {table("ADDRESSES",
                  {column("__recipientid", "long"), column("e-mail", "text"), column("Nom", "text"), column("Ville", "text"),
                   column("__highlightcolor", "long"), column("__sended", "bool"), column("__blacklist", "bool"),
                   column("__npai", "bool"), column("__redlist", "bool")},
                  {{5, " b@exemple.fr ", "Martin", "Lyon", 25856, true, false, false, false},
                   {nullptr, "c@exemple.fr", "Durand", "   ", 255, false, true, false, true},
                   {2, "a@exemple.fr", "Dupont", "Paris", 0, false, false, true, false}}),
            table("EDB_MAILINGS",
                  {column("guid", "text"), column("messagehtmltype", "int"), column("fieldfrom", "text"),
                   column("fieldfromshowas", "text"), column("fieldreplyto", "text"), column("fieldsubject", "text"),
                   column("messagehtml", "memo"), column("messagexml", "memo")},
                  {{"{GUID-1}", 2, "moi@exemple.fr", "Moi", "rep@exemple.fr", "Bonjour [Nom]", "<p>&nbsp;</p>",
                    "<design><img src=\"photo%201.png\"/></design>"}}),
            table("EDB_PARAMS", {column("trackinguid", "text"), column("trackinguidsaved", "text")}, json::array({json::array({"old-uid", " "})})),
            table("EDB_FILTERS",
                  {column("colorfilter", "bool"), column("colornone", "int"), column("color3", "bool"), column("color7", "text"),
                   column("limitnbmails", "int"), column("limitnbmailstxt", "text"), column("filterfieldactive", "bool"),
                   column("filterfieldtext", "text"), column("filterfielddata", "text")},
                  {{true, 1, true, "1", 1, " 250 ", true, "Ville égale Paris", "x||*||Ville||101||Paris"}}),
            table("EDB_COLORS", {column("colorcode", "long"), column("colorlabel", "text")},
                  {{16241537, "Clients"}, {10744319, "  "}, {nullptr, "Sans code"}}),
            table("ATTACHMENTS", {column("filepath", "text"), column("perso", "bool")},
                  json::array({json::array({"C:\\docs\\tarif.pdf", false}), json::array({" ", false}), json::array({"C:\\Factures\\[Nom].pdf", true})})),
            table("EDB_FUNCTIONS",
                  {column("functionname", "text"), column("functionsql", "memo"), column("functionresultok", "text"),
                   column("functionresulterr", "text")},
                  {{"Civilité", "[Ville] = 'Paris'", "Cher [Nom]", "Bonjour"}, {"  ", "x", "y", "z"}}),
            table("EDB_TESTSMAILS_NEW", {column("avt_email", "text")}, {{"test@exemple.fr"}, {nullptr}}),
            table("LOGSHISTO",
                  {column("idenvoi", "long"), column("senddate", "datetime"), column("scheduleddate", "datetime"),
                   column("test", "bool"), column("nbmails", "long"), column("nbenvoyes", "long"), column("nberr", "long"),
                   column("methode", "text"), column("idlot", "long")},
                  {{1, march_4_10h, nullptr, false, 3, 2, 1, "api", 4521}, {2, march_5, march_5, true, 1, nullptr, nullptr, nullptr, 0}}),
            table("LOGSHISTO_RECIPIENTS",
                  {column("idenvoi", "long"), column("recipientid", "long"), column("email", "text"), column("sent", "bool")},
                  {{1, 5, "b@exemple.fr", true}, {nullptr, 2, "a@exemple.fr", true}, {1, 99, "x@exemple.fr", false}})}}};
}

// A package folder: edb.edb, message.html and the images beside them.
inline void write_folder_package(const json& spec, const std::filesystem::path& folder) {
  // Parent folders are made too, and a folder that already exists is no error, so a caller may put
  // files in it beforehand.
  std::filesystem::create_directories(folder);
  // Just the database is written here; the caller adds message.html and the images that its test
  // needs.
  testing::write_legacy_database(spec, folder / "edb.edb");
}

// A ZIP archive made by Python's zipfile: entries (name in the archive, file on disk), in order.
inline void write_zip(const std::filesystem::path& out, const std::vector<std::pair<std::string, std::filesystem::path>>& entries) {
  // Starting from an array matters when there are no entries: a default json value would be dumped
  // as null, which the Python loop cannot iterate.
  json list = json::array();
  for (const auto& [name, file] : entries) list.push_back({name, file.string()});
  // concat adds to the file name without a separator, so Salon.emailing gets
  // Salon.emailing.entries.json beside it. Passing the names through a JSON file spares them any
  // quoting on the command line.
  const auto list_path = std::filesystem::path(out).concat(".entries.json");
  testing::put(list_path, list.dump());
  const std::string script =
      "import json,sys,zipfile\n"
      "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
      "[z.write(f,n) for n,f in json.load(open(sys.argv[2]))]\n"
      "z.close()\n";
  const auto script_path = std::filesystem::path(out).concat(".py");
  testing::put(script_path, script);
  // Standard error is merged into the output so that a Python traceback shows up in the
  // assertion's message.
  auto [text, ok] = testing::command_output("python3 " + testing::shell_quote(script_path.string()) + " " +
                                            testing::shell_quote(out.string()) + " " + testing::shell_quote(list_path.string()) + " 2>&1");
  // Both helper files go before the assertion, since a failing ASSERT_TRUE returns at once and
  // would leave them behind.
  std::filesystem::remove(list_path);
  std::filesystem::remove(script_path);
  ASSERT_TRUE(ok) << text;
}

}  // namespace ruvarivedo::legacy::fixtures
