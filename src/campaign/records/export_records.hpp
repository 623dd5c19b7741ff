/*
 * Describes an export of recipients as data: which rows are wanted, how they are to be written,
 * and what came of it. ExportRowsArgs joins a Target with an ExportSpec, and ExportResult is the
 * answer. The describe functions tie each JSON key to its member, so a renamed key changes what
 * the page must send.
 */
#pragma once
// What an export of recipients is asked (`export_rows`) and what it answers.
#include <cstdint>
#include <map>
#include <string>

#include "base/record_codec.hpp"
#include "campaign/records/targets.hpp"

namespace ruvarivedo::records {


enum class ExportFormat { csv, xlsx };
// The texts stand in the order of the enumerators, csv then xlsx. Keep both lists in step when a
// format is added.
constexpr auto describe_enum(args::Of<ExportFormat>) { return args::text_enum<ExportFormat>({"csv", "xlsx"}); }

enum class ExportEncoding { utf8Bom, utf8, windows1252 };
constexpr auto describe_enum(args::Of<ExportEncoding>) {
  return args::text_enum<ExportEncoding>({"utf8Bom", "utf8", "windows1252"});
}

struct ExportSpec {
  std::string path;
  ExportFormat format = ExportFormat::csv;
  // A plain string and not a single character as in the import's delimiter, because the word "tab"
  // is accepted too.
  std::string separator = ";";  // "," the comma, "tab" or a tab the tab, anything else ";"
  ExportEncoding encoding = ExportEncoding::utf8Bom;
  bool consent = false;
  bool state = false;
  bool highlight = false;
  bool sent = false;
  // JSON object keys are text, so code 3 travels as "3".
  std::map<std::int64_t, std::string> highlightNames;  // highlight code to the name written
  bool operator==(const ExportSpec&) const = default;
};
constexpr auto describe(args::Of<ExportSpec>) {
  using S = ExportSpec;
  // The path alone is required; the other members have their initialisers to start from.
  return args::record("ExportSpec", args::req("path", &S::path), args::def("format", &S::format),
                      args::def("separator", &S::separator), args::def("encoding", &S::encoding),
                      args::def("consent", &S::consent), args::def("state", &S::state),
                      args::def("highlight", &S::highlight), args::def("sent", &S::sent),
                      args::def("highlightNames", &S::highlightNames));
}

struct ExportRowsArgs {
  Target target;
  ExportSpec spec;
  bool operator==(const ExportRowsArgs&) const = default;
};
constexpr auto describe(args::Of<ExportRowsArgs>) {
  return args::record("E", args::req("target", &ExportRowsArgs::target),
                      args::req("spec", &ExportRowsArgs::spec));
}

struct ExportResult {
  std::uint64_t rows = 0;  // rows written
  std::string path;
  // Stays 0 for the two UTF-8 encodings, which can hold every character. In windows-1252 "Łódź"
  // becomes "?ód?" and counts 2.
  std::uint64_t replacedChars = 0;  // characters written "?" in windows-1252
  bool operator==(const ExportResult&) const = default;
};
constexpr auto describe(args::Of<ExportResult>) {
  return args::record("ExportResult", args::req("rows", &ExportResult::rows), args::req("path", &ExportResult::path),
                      args::req("replacedChars", &ExportResult::replacedChars));
}

}  // namespace ruvarivedo::records
