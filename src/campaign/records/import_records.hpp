/*
 * Defines what the page and the core exchange during a recipient import. ImportArg names a Source
 * and is answered by an ImportPreview, whose headers and proposed mapping the page can return in
 * an ImportCommit along with the source; ImportReport then gives the counts. Source and
 * ImportTarget are variants told apart in JSON by "kind", so their describe_tagged lists must
 * follow the variants. Separators pass through DelimiterCodec in both directions.
 */
#pragma once
// The records of recipient imports: the source (tagged by "kind"), the target of each source
// column, the preview and the report.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/record_codec.hpp"
#include "campaign/records/domain_records.hpp"

namespace ruvarivedo::records {


// A column separator: null, or a string of exactly one character.
struct DelimiterCodec {
  // Returns false with a message in err when v is neither null nor one character, and out then
  // keeps its earlier value. Null clears out and succeeds. An empty string is refused and not
  // taken as null, and so is "||", which holds two characters.
  static bool read(nlohmann::json&& v, std::optional<char32_t>& out, std::string& err);
  // Gives null for no separator, else the character as UTF-8 text, which read accepts again.
  static nlohmann::json write(const std::optional<char32_t>& v);
};

// Carries the text to import itself, where the file kinds carry a path.
struct SourcePaste {
  std::string text;
  bool operator==(const SourcePaste&) const = default;
};
struct SourceCsv {
  std::string path;
  // A whole code point and not a char, so a separator outside ASCII fits, such as "§" (U+00A7).
  std::optional<char32_t> delimiter;
  std::optional<std::string> encoding;
  // Three states: true, false, or no value when the page does not say. Test has_value() first,
  // since an optional holding false is itself true in a condition.
  std::optional<bool> header;
  bool operator==(const SourceCsv&) const = default;
};
struct SourceExcel {
  std::string path;
  std::optional<std::string> sheet;
  std::optional<bool> header;
  bool operator==(const SourceExcel&) const = default;
};
struct SourceCampaign {
  std::string path;
  bool operator==(const SourceCampaign&) const = default;
};
struct SourceVcard {
  std::string path;
  bool operator==(const SourceVcard&) const = default;
};
// Has no fields, so two values are always equal and the tag "staged" is all that the page sends
// for it.
struct SourceStaged {
  bool operator==(const SourceStaged&) const = default;
};
using Source = std::variant<SourcePaste, SourceCsv, SourceExcel, SourceCampaign, SourceVcard, SourceStaged>;

constexpr auto describe(args::Of<SourcePaste>) {
  return args::record("variant Source::Paste", args::req("text", &SourcePaste::text));
}
constexpr auto describe(args::Of<SourceCsv>) {
  using S = SourceCsv;
  // The delimiter names its codec explicitly, so that the page sees text such as ";" and not the
  // number 59.
  return args::record("variant Source::Csv", args::req("path", &S::path),
                      args::def("delimiter", &S::delimiter, args::as<DelimiterCodec>), args::opt("encoding", &S::encoding),
                      args::opt("header", &S::header));
}
constexpr auto describe(args::Of<SourceExcel>) {
  using S = SourceExcel;
  return args::record("variant Source::Excel", args::req("path", &S::path), args::opt("sheet", &S::sheet),
                      args::opt("header", &S::header));
}
constexpr auto describe(args::Of<SourceCampaign>) {
  return args::record("variant Source::Campaign", args::req("path", &SourceCampaign::path));
}
constexpr auto describe(args::Of<SourceVcard>) {
  return args::record("variant Source::Vcard", args::req("path", &SourceVcard::path));
}
constexpr auto describe(args::Of<SourceStaged>) { return args::empty_record<SourceStaged>("variant Source::Staged"); }
constexpr auto describe_tagged(args::Of<Source>) {
  // A source whose "kind" is "csv" is read as SourceCsv. A new alternative of Source needs its own
  // describe and a tag_case here. The page depends on these tag texts, so renaming one breaks its
  // requests.
  return args::tagged("Source", "kind", args::tag_case<SourcePaste>("paste"), args::tag_case<SourceCsv>("csv"),
                      args::tag_case<SourceExcel>("excel"), args::tag_case<SourceCampaign>("campaign"),
                      args::tag_case<SourceVcard>("vcard"), args::tag_case<SourceStaged>("staged"));
}

// Where one source column goes.
struct TargetIgnore {
  bool operator==(const TargetIgnore&) const = default;
};
struct TargetEmail {
  bool operator==(const TargetEmail&) const = default;
};
struct TargetConsent {
  bool operator==(const TargetConsent&) const = default;
};
// Names an existing column by its id; TargetNewColumn has only a label, as its column has no id
// yet.
struct TargetColumn {
  std::int64_t id = 0;
  bool operator==(const TargetColumn&) const = default;
};
struct TargetNewColumn {
  std::string label;
  bool operator==(const TargetNewColumn&) const = default;
};
using ImportTarget = std::variant<TargetIgnore, TargetEmail, TargetConsent, TargetColumn, TargetNewColumn>;

constexpr auto describe(args::Of<TargetIgnore>) { return args::empty_record<TargetIgnore>("variant Target::Ignore"); }
constexpr auto describe(args::Of<TargetEmail>) { return args::empty_record<TargetEmail>("variant Target::Email"); }
constexpr auto describe(args::Of<TargetConsent>) { return args::empty_record<TargetConsent>("variant Target::Consent"); }
constexpr auto describe(args::Of<TargetColumn>) {
  return args::record("variant Target::Column", args::req("id", &TargetColumn::id));
}
constexpr auto describe(args::Of<TargetNewColumn>) {
  return args::record("variant Target::NewColumn", args::req("label", &TargetNewColumn::label));
}
constexpr auto describe_tagged(args::Of<ImportTarget>) {
  // TargetIgnore is the variant's first alternative, so a default-constructed ImportTarget drops
  // its column and does not write it somewhere by accident.
  return args::tagged("Target", "kind", args::tag_case<TargetIgnore>("ignore"), args::tag_case<TargetEmail>("email"),
                      args::tag_case<TargetConsent>("consent"), args::tag_case<TargetColumn>("column"),
                      args::tag_case<TargetNewColumn>("newColumn"));
}
// The page knows the rows' Target already: this one is a column's place in the mapping.
constexpr std::string_view ts_name(args::Of<ImportTarget>) { return "ImportTarget"; }

// import_preview
struct ImportArg {
  // A default-constructed Source holds SourcePaste with empty text, the first alternative of the
  // variant.
  Source source;
  bool operator==(const ImportArg&) const = default;
};
constexpr auto describe(args::Of<ImportArg>) { return args::record("ImportArg", args::req("source", &ImportArg::source)); }

// import_commit. `headers` are the preview's headers when the page sends them back: a source
// whose columns were moved about since the preview is then mapped by header, not by position.
struct ImportCommit {
  Source source;
  // One target per source column, in column order. For the columns mail, town and notes it could
  // be email, newColumn "town" and ignore.
  std::vector<ImportTarget> mapping;
  bool link = false;
  bool consentDeclared = false;
  std::string by;
  // No value means that the page sent no headers, which differs from an empty list.
  std::optional<std::vector<std::string>> headers;
  bool operator==(const ImportCommit&) const = default;
};
constexpr auto describe(args::Of<ImportCommit>) {
  using C = ImportCommit;
  // Only the source and the mapping are required. The two flags start false, so neither a link nor
  // a declaration of consent is assumed.
  return args::record("ImportCommit", args::req("source", &C::source), args::req("mapping", &C::mapping),
                      args::def("link", &C::link), args::def("consentDeclared", &C::consentDeclared),
                      args::def("by", &C::by), args::def("headers", &C::headers));
}

// import_stage_list
struct ImportStageListArgs {
  std::int64_t listId = 0;
  bool operator==(const ImportStageListArgs&) const = default;
};
constexpr auto describe(args::Of<ImportStageListArgs>) {
  return args::record("L", args::req("listId", &ImportStageListArgs::listId));
}

// The preview's reply; keys in this order.
struct ImportPreview {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> sample;
  std::uint64_t totalRows = 0;
  // Has the type of ImportCommit::mapping, so the page can send it back as it is or with some
  // targets changed.
  std::vector<ImportTarget> mapping;
  bool header = false;
  // Goes through the same codec as SourceCsv::delimiter: a ";" written here can be returned
  // unchanged in the source of the commit.
  std::optional<char32_t> delimiter;
  std::optional<std::string> encoding;
  std::vector<std::string> sheets;
  std::optional<std::string> sheet;
  bool emailsOnly = false;
};
constexpr auto describe(args::Of<ImportPreview>) {
  using P = ImportPreview;
  return args::record("ImportPreview", args::def("headers", &P::headers), args::def("sample", &P::sample),
                      args::def("totalRows", &P::totalRows), args::def("mapping", &P::mapping),
                      args::def("header", &P::header), args::def("delimiter", &P::delimiter, args::as<DelimiterCodec>),
                      args::def("encoding", &P::encoding), args::def("sheets", &P::sheets),
                      args::def("sheet", &P::sheet), args::def("emailsOnly", &P::emailsOnly));
}

struct ImportReport {
  // Unsigned, while invalid and duplicate are signed. Mixing them in one expression converts to
  // unsigned: 0 added minus 1 invalid would give 18446744073709551615, so cast before subtracting.
  std::uint64_t added = 0;
  std::int64_t invalid = 0;
  std::int64_t duplicate = 0;
  std::uint64_t skippedEmpty = 0;
  std::vector<std::string> newColumns;
  std::uint64_t consentUnreadable = 0;
  std::uint64_t consentYes = 0;
  // The domains of this import's addresses that look mistyped, with this import's count of each.
  std::vector<DomainStat> typos;
};
constexpr auto describe(args::Of<ImportReport>) {
  using R = ImportReport;
  // The typos are nested DomainStat records, so a change to that record's keys alters this reply
  // as well.
  return args::record("ImportReport", args::def("added", &R::added), args::def("invalid", &R::invalid),
                      args::def("duplicate", &R::duplicate), args::def("skippedEmpty", &R::skippedEmpty),
                      args::def("newColumns", &R::newColumns), args::def("consentUnreadable", &R::consentUnreadable),
                      args::def("consentYes", &R::consentYes), args::def("typos", &R::typos));
}

}  // namespace ruvarivedo::records
