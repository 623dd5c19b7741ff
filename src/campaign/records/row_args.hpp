#pragma once
// Argument records of the document, view, row and column sub-commands.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/record_codec.hpp"
#include "campaign/records/message_records.hpp"
#include "campaign/records/targets.hpp"
#include "campaign/records/view_records.hpp"

namespace ruvarivedo::records {

// email_valid, api_sender_add, api_sender_remove
struct Email {
  std::string email;
  bool operator==(const Email&) const = default;
};
constexpr auto describe(args::Of<Email>) { return args::record("Email", args::req("email", &Email::email)); }

// api_domain_add, api_domain_remove, api_domain_refresh
struct DomainArg {
  std::string domain;
  bool operator==(const DomainArg&) const = default;
};
constexpr auto describe(args::Of<DomainArg>) { return args::record("DomainArg", args::req("domain", &DomainArg::domain)); }

// attachment_open, attachment_remove
struct IdArg {
  std::int64_t id = 0;
  bool operator==(const IdArg&) const = default;
};
constexpr auto describe(args::Of<IdArg>) { return args::record("IdArg", args::req("id", &IdArg::id)); }

// view_index (a recipient id), column_delete (a user-column id)
struct IdNum {
  std::int64_t id = 0;
  bool operator==(const IdNum&) const = default;
};
constexpr auto describe(args::Of<IdNum>) { return args::record("IdNum", args::req("id", &IdNum::id)); }

// doc_open, doc_save_as, cloud_list, recents_forget, api_cloud_upload, personal_attachment_guess
struct PathArg {
  std::string path;
  bool operator==(const PathArg&) const = default;
};
constexpr auto describe(args::Of<PathArg>) { return args::record("PathArg", args::req("path", &PathArg::path)); }

// doc_save, doc_save_replace: none saves to the document's own file. doc_save_replace also drops
// the sendings another instance saved there since (the page asks first, doc_save_conflict).
struct OptPath {
  std::optional<std::string> path;
  bool operator==(const OptPath&) const = default;
};
constexpr auto describe(args::Of<OptPath>) { return args::record("OptPath", args::opt("path", &OptPath::path)); }

// work_recover, work_discard
struct IdStr {
  std::string id;
  bool operator==(const IdStr&) const = default;
};
constexpr auto describe(args::Of<IdStr>) { return args::record("IdStr", args::req("id", &IdStr::id)); }

// view_set
struct Spec {
  ViewSpec spec;
  bool operator==(const Spec&) const = default;
};
constexpr auto describe(args::Of<Spec>) { return args::record("Spec", args::req("spec", &Spec::spec)); }

// view_rows, view_ids
// `gen`: the view's stamp the asker shows; a window of a view that moved since is refused.
struct Window {
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;
  std::optional<std::uint64_t> gen;
  bool operator==(const Window&) const = default;
};
constexpr auto describe(args::Of<Window>) {
  return args::record("Window", args::req("offset", &Window::offset), args::req("limit", &Window::limit),
                      args::opt("gen", &Window::gen));
}

// One row to insert: the address as typed, user-column cells as [column id, text] pairs (unknown
// ids are the store's business), and the tracking consent when known.
struct RowIn {
  std::string email;
  std::vector<std::pair<std::int64_t, std::string>> values;
  std::optional<bool> consent;
  bool operator==(const RowIn&) const = default;
};
constexpr auto describe(args::Of<RowIn>) {
  return args::record("RowIn", args::req("email", &RowIn::email), args::def("values", &RowIn::values),
                      args::def("consent", &RowIn::consent));
}

// rows_insert
// The harness may hand the rows over already packed (store/recipients/packed_rows.hpp): a binary value of
// this subtype under "rows", which no JSON text can hold, read into `packed` instead of `rows`.
inline constexpr std::uint8_t packed_rows_subtype = 0x52;
struct Insert {
  std::vector<RowIn> rows;
  std::optional<std::string> source;
  std::vector<std::uint8_t> packed;  // not empty: the rows, packed; `rows` is then empty
  bool operator==(const Insert&) const = default;
};
constexpr auto describe(args::Of<Insert>) {
  return args::record("Insert", args::req("rows", &Insert::rows), args::opt("source", &Insert::source));
}

// row_update
struct Update {
  std::int64_t id = 0;
  Field field;
  std::string value;
  bool operator==(const Update&) const = default;
};
constexpr auto describe(args::Of<Update>) {
  return args::record("Update", args::req("id", &Update::id), args::req("field", &Update::field), args::req("value", &Update::value));
}

// rows_delete, rows_duplicate
struct TargetArg {
  Target target;
  bool operator==(const TargetArg&) const = default;
};
constexpr auto describe(args::Of<TargetArg>) { return args::record("TargetArg", args::req("target", &TargetArg::target)); }

// rows_highlight: no code clears the highlight. Codes are checked by the body, not here.
struct Highlight {
  Target target;
  std::optional<std::int64_t> code;
  bool operator==(const Highlight&) const = default;
};
constexpr auto describe(args::Of<Highlight>) {
  return args::record("Highlight", args::req("target", &Highlight::target), args::opt("code", &Highlight::code));
}

// rows_purge
struct Purge {
  std::string stateName;
  bool operator==(const Purge&) const = default;
};
constexpr auto describe(args::Of<Purge>) { return args::record("Purge", args::req("stateName", &Purge::stateName)); }

// rows_set_value
struct RowsSetValueArgs {
  Target target;
  std::int64_t column = 0;
  std::string value;
  bool operator==(const RowsSetValueArgs&) const = default;
};
constexpr auto describe(args::Of<RowsSetValueArgs>) {
  using A = RowsSetValueArgs;
  return args::record("S", args::req("target", &A::target), args::req("column", &A::column), args::req("value", &A::value));
}

// rows_set_consent: no value records an unknown consent.
struct RowsSetConsentArgs {
  Target target;
  std::optional<bool> value;
  std::string by;
  bool operator==(const RowsSetConsentArgs&) const = default;
};
constexpr auto describe(args::Of<RowsSetConsentArgs>) {
  using A = RowsSetConsentArgs;
  return args::record("S", args::req("target", &A::target), args::opt("value", &A::value), args::def("by", &A::by));
}

// rows_set_sent
struct RowsSetSentArgs {
  Target target;
  bool sent = false;
  bool operator==(const RowsSetSentArgs&) const = default;
};
constexpr auto describe(args::Of<RowsSetSentArgs>) {
  return args::record("S", args::req("target", &RowsSetSentArgs::target), args::req("sent", &RowsSetSentArgs::sent));
}

// rows_replace: `apply` false only counts.
struct RowsReplaceArgs {
  Target target;
  Replace spec;
  bool apply = false;
  bool operator==(const RowsReplaceArgs&) const = default;
};
constexpr auto describe(args::Of<RowsReplaceArgs>) {
  using A = RowsReplaceArgs;
  return args::record("R", args::req("target", &A::target), args::req("spec", &A::spec), args::req("apply", &A::apply));
}

// rows_emails: `domains` asks for the rows' domains instead of their addresses.
struct RowsEmailsArgs {
  Target target;
  bool domains = false;
  bool operator==(const RowsEmailsArgs&) const = default;
};
constexpr auto describe(args::Of<RowsEmailsArgs>) {
  return args::record("R", args::req("target", &RowsEmailsArgs::target), args::def("domains", &RowsEmailsArgs::domains));
}

// column_values: the distinct values of one user column.
struct ColumnValuesArgs {
  std::int64_t column = 0;
  bool operator==(const ColumnValuesArgs&) const = default;
};
constexpr auto describe(args::Of<ColumnValuesArgs>) {
  return args::record("V", args::req("column", &ColumnValuesArgs::column));
}

// column_add
struct Label {
  std::string label;
  bool operator==(const Label&) const = default;
};
constexpr auto describe(args::Of<Label>) { return args::record("Label", args::req("label", &Label::label)); }

// column_rename
struct Rename {
  std::int64_t id = 0;
  std::string label;
  bool operator==(const Rename&) const = default;
};
constexpr auto describe(args::Of<Rename>) {
  return args::record("Rename", args::req("id", &Rename::id), args::req("label", &Rename::label));
}

// columns_reorder
struct Order {
  std::vector<std::int64_t> order;
  bool operator==(const Order&) const = default;
};
constexpr auto describe(args::Of<Order>) { return args::record("Order", args::req("order", &Order::order)); }

// column_width
struct Width {
  std::int64_t id = 0;
  std::int64_t width = 0;
  bool operator==(const Width&) const = default;
};
constexpr auto describe(args::Of<Width>) {
  return args::record("Width", args::req("id", &Width::id), args::req("width", &Width::width));
}

// highlight_label_set
struct HlLabel {
  std::int64_t code = 0;
  std::string label;
  bool operator==(const HlLabel&) const = default;
};
constexpr auto describe(args::Of<HlLabel>) {
  return args::record("HlLabel", args::req("code", &HlLabel::code), args::req("label", &HlLabel::label));
}

// message_set
struct MessageArg {
  Message message;
  bool operator==(const MessageArg&) const = default;
};
constexpr auto describe(args::Of<MessageArg>) { return args::record("MessageArg", args::req("message", &MessageArg::message)); }

// setting_set: null is a value to store.
struct Setting {
  std::string key;
  nlohmann::json value;
  bool operator==(const Setting&) const = default;
};
constexpr auto describe(args::Of<Setting>) {
  return args::record("Setting", args::req("key", &Setting::key), args::req("value", &Setting::value));
}

// test_addresses_set
struct EmailsArg {
  std::vector<std::string> emails;
  bool operator==(const EmailsArg&) const = default;
};
constexpr auto describe(args::Of<EmailsArg>) { return args::record("EmailsArg", args::req("emails", &EmailsArg::emails)); }

// click_map, report_url: none means no particular sending.
struct SendingOpt {
  std::optional<std::int64_t> sending;
  bool operator==(const SendingOpt&) const = default;
};
constexpr auto describe(args::Of<SendingOpt>) { return args::record("SendingOpt", args::def("sending", &SendingOpt::sending)); }

}  // namespace ruvarivedo::records

namespace ruvarivedo::args {
// Insert reads as its table says, except that packed rows are taken over as they are: the rest
// of the arguments is read beside an empty list, in the same order and with the same texts.
template <>
struct Codec<records::Insert> {
  static bool read(json&& v, records::Insert& out, std::string& err) {
    if (v.is_object()) {
      auto it = v.find("rows");
      if (it != v.end() && it->is_binary() && it->get_binary().has_subtype() &&
          it->get_binary().subtype() == records::packed_rows_subtype) {
        std::vector<std::uint8_t> packed = std::move(static_cast<std::vector<std::uint8_t>&>(it->get_binary()));
        *it = json::array();
        if (!read_record(describe(Of<records::Insert>{}), std::move(v), out, err)) return false;
        out.packed = std::move(packed);
        return true;
      }
    }
    return read_record(describe(Of<records::Insert>{}), std::move(v), out, err);
  }
  static json write(const records::Insert& v) { return write_record(describe(Of<records::Insert>{}), v); }
};
}  // namespace ruvarivedo::args

