/*
 * Declares one plain value type holding the counts, name lists and flags of a conversion, and
 * describes its members by name for the record codec. Nothing here computes or checks a value:
 * whatever runs the conversion fills the fields in. The reply of `legacy_import` carries the
 * report as an optional beside the document information.
 */
#pragma once
// The summary of one conversion of a previous-generation campaign, shown once it is done.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/record_codec.hpp"

namespace ruvarivedo::records {

struct LegacyReport {
  std::int64_t rows = 0;
  std::vector<std::string> columns;
  // A list of pairs rather than a map, so the order is kept and the same stored name may appear
  // twice.
  std::vector<std::pair<std::string, std::string>> renamed;  // (name as stored, label given)
  std::int64_t invalid = 0;
  std::int64_t duplicate = 0;
  std::int64_t highlighted = 0;
  std::int64_t unknownColors = 0;
  std::int64_t unsubscribed = 0;
  std::int64_t bounced = 0;
  std::int64_t redlist = 0;
  std::int64_t alreadySent = 0;
  std::int64_t sendings = 0;
  bool message = false;
  bool messageNeedsEditor = false;
  std::int64_t messageImages = 0;
  std::int64_t messageImagesSkipped = 0;
  std::vector<std::string> unconvertedFields;
  std::int64_t functions = 0;
  std::vector<std::string> functionsToRedo;
  // No value and an empty string are different states here, and the comparison below tells them
  // apart.
  std::optional<std::string> filterToRedo;
  std::int64_t testAddresses = 0;
  std::int64_t attachments = 0;
  std::vector<std::string> attachmentsSkipped;
  bool personalAttachment = false;
  // The old campaign's files that passed the checks, attached only once the user agrees: shared
  // files by path, or the one-file-per-recipient pattern.
  std::vector<std::string> attachmentsOffered;
  // Holds one pattern at most, whereas the shared files above are a list.
  std::optional<std::string> personalAttachmentOffered;
  std::int64_t skippedRows = 0;
  // Compares member by member, so a new field joins in by itself; two lists with the same names in
  // another order are unequal.
  bool operator==(const LegacyReport&) const = default;
};
// Must stay in the namespace of `LegacyReport`, where argument-dependent lookup finds it through
// the tag's template argument.
constexpr auto describe(args::Of<LegacyReport>) {
  using R = LegacyReport;
  // Unlike the comparison, this list is kept by hand: a field added to the struct must be added
  // here too, or the codec is not told of it. The entries follow the declaration order.
  return args::record("LegacyReport", args::def("rows", &R::rows), args::def("columns", &R::columns),
                      args::def("renamed", &R::renamed), args::def("invalid", &R::invalid),
                      args::def("duplicate", &R::duplicate), args::def("highlighted", &R::highlighted),
                      args::def("unknownColors", &R::unknownColors), args::def("unsubscribed", &R::unsubscribed),
                      args::def("bounced", &R::bounced), args::def("redlist", &R::redlist),
                      args::def("alreadySent", &R::alreadySent), args::def("sendings", &R::sendings),
                      args::def("message", &R::message), args::def("messageNeedsEditor", &R::messageNeedsEditor),
                      args::def("messageImages", &R::messageImages),
                      args::def("messageImagesSkipped", &R::messageImagesSkipped),
                      args::def("unconvertedFields", &R::unconvertedFields), args::def("functions", &R::functions),
                      args::def("functionsToRedo", &R::functionsToRedo), args::def("filterToRedo", &R::filterToRedo),
                      args::def("testAddresses", &R::testAddresses), args::def("attachments", &R::attachments),
                      args::def("attachmentsSkipped", &R::attachmentsSkipped),
                      args::def("personalAttachment", &R::personalAttachment),
                      args::def("attachmentsOffered", &R::attachmentsOffered),
                      args::def("personalAttachmentOffered", &R::personalAttachmentOffered),
                      args::def("skippedRows", &R::skippedRows));
}

}  // namespace ruvarivedo::records
