#pragma once
// The campaign's message, its tracking account, its batch settings and its personalization
// functions: stored as document settings, exchanged with the front end in the same form.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/record_codec.hpp"
#include "campaign/records/view_records.hpp"

namespace ruvarivedo::records {

struct Message {
  std::optional<std::string> fromEmail;
  std::optional<std::string> fromName;
  std::optional<std::string> replyTo;
  std::optional<std::string> subject;
  std::optional<std::string> html;
  std::optional<std::string> editorRef;
  std::optional<std::string> editorMode;  // "blocks" or "html"
  bool operator==(const Message&) const = default;
};
// By position the first five must be there (null allowed); the editor's two may be left off.
constexpr auto describe(args::Of<Message>) {
  using M = Message;
  return args::record("Message", args::opt("fromEmail", &M::fromEmail), args::opt("fromName", &M::fromName),
                      args::opt("replyTo", &M::replyTo), args::opt("subject", &M::subject), args::opt("html", &M::html),
                      args::def("editorRef", &M::editorRef), args::def("editorMode", &M::editorMode));
}

// The account that collects the campaign's tracking events; also the argument of `tracking_set`.
struct Tracking {
  std::string accountId;
  std::string caption;
  bool operator==(const Tracking&) const = default;
};
constexpr auto describe(args::Of<Tracking>) {
  return args::record("Tracking", args::def("accountId", &Tracking::accountId), args::def("caption", &Tracking::caption));
}

struct Batches {
  bool enabled = false;
  std::int64_t size = 2000;
  std::int64_t intervalMinutes = 60;
  bool operator==(const Batches&) const = default;
};
constexpr auto describe(args::Of<Batches>) {
  return args::record("Batches", args::def("enabled", &Batches::enabled), args::def("size", &Batches::size),
                      args::def("intervalMinutes", &Batches::intervalMinutes));
}

// One personalization function. `legacyCondition` is written only when it has a value.
struct MergeFunction {
  std::string name;
  std::vector<Rule> rules;
  bool any = false;
  std::string ifTrue;
  std::string ifFalse;
  std::optional<std::string> legacyCondition;
  bool operator==(const MergeFunction&) const = default;
};
constexpr auto describe(args::Of<MergeFunction>) {
  using F = MergeFunction;
  return args::record("MergeFunction", args::def("name", &F::name), args::def("rules", &F::rules), args::def("any", &F::any),
                      args::def("ifTrue", &F::ifTrue), args::def("ifFalse", &F::ifFalse),
                      args::omit_when_none(args::opt_empty("legacyCondition", &F::legacyCondition)));
}

}  // namespace ruvarivedo::records

namespace ruvarivedo::records {

// Link tagging with web-analytics parameters; blank values fall back to the defaults.
struct Utm {
  bool enabled = false;
  std::optional<std::string> source;
  std::optional<std::string> medium;
  std::optional<std::string> campaign;
  bool operator==(const Utm&) const = default;
};
constexpr auto describe(args::Of<Utm>) {
  return args::record("Utm", args::def("enabled", &Utm::enabled), args::def("source", &Utm::source),
                      args::def("medium", &Utm::medium), args::def("campaign", &Utm::campaign));
}

// The setting `messageOptions`: what changes in the message as it leaves, not as it is edited.
struct MessageOptions {
  std::optional<std::string> expiresAt;       // RFC 3339 with offset
  std::optional<std::int64_t> expiresAfterDays;  // 1 to 365, from each departure
  Utm utm;
  bool showRovureLogo = false;
  bool operator==(const MessageOptions&) const = default;
};
constexpr auto describe(args::Of<MessageOptions>) {
  using O = MessageOptions;
  return args::record("MessageOptions", args::def("expiresAt", &O::expiresAt),
                      args::def("expiresAfterDays", &O::expiresAfterDays), args::def("utm", &O::utm),
                      args::def("showRovureLogo", &O::showRovureLogo));
}

struct MessageOptionsSetArgs {
  MessageOptions options;
};
constexpr auto describe(args::Of<MessageOptionsSetArgs>) {
  return args::record("A", args::req("options", &MessageOptionsSetArgs::options));
}

struct AttachmentRenameArgs {
  std::int64_t id = 0;
  std::string name;
};
constexpr auto describe(args::Of<AttachmentRenameArgs>) {
  return args::record("A", args::req("id", &AttachmentRenameArgs::id), args::req("name", &AttachmentRenameArgs::name));
}

struct PatternArgs {
  std::optional<std::string> pattern;
};
constexpr auto describe(args::Of<PatternArgs>) { return args::record("A", args::opt("pattern", &PatternArgs::pattern)); }

struct FunctionsSetArgs {
  std::vector<MergeFunction> functions;
};
constexpr auto describe(args::Of<FunctionsSetArgs>) {
  return args::record("A", args::req("functions", &FunctionsSetArgs::functions));
}

struct FunctionsCountArgs {
  std::vector<Rule> rules;
  bool any = false;
};
constexpr auto describe(args::Of<FunctionsCountArgs>) {
  return args::record("A", args::req("rules", &FunctionsCountArgs::rules), args::def("any", &FunctionsCountArgs::any));
}

// preview_attachment_open: a shared attachment by its id, else the recipient's own file.
struct PreviewOpenArgs {
  std::uint64_t index = 0;
  std::optional<std::int64_t> id;
};
constexpr auto describe(args::Of<PreviewOpenArgs>) {
  return args::record("A", args::req("index", &PreviewOpenArgs::index), args::opt("id", &PreviewOpenArgs::id));
}

// One file a recipient would receive: a shared attachment (with its id) or the recipient's own
// file (no id), which may carry the reason it cannot be sent.
struct PreviewAttachment {
  std::optional<std::int64_t> id;
  std::string name;
  std::optional<std::uint64_t> size;
  std::optional<std::string> problem;
  bool operator==(const PreviewAttachment&) const = default;
};
constexpr auto describe(args::Of<PreviewAttachment>) {
  using P = PreviewAttachment;
  return args::record("PreviewAttachment", args::req("id", &P::id), args::req("name", &P::name),
                      args::req("size", &P::size), args::req("problem", &P::problem));
}

// The message as one recipient of the current view will receive it.
struct MessagePreview {
  std::uint64_t index = 0;  // the position shown, the asked one kept within the view
  std::uint64_t total = 0;
  std::int64_t rowId = 0;
  std::string email;
  std::string state;
  std::string fromEmail;
  std::string fromName;
  std::string replyTo;
  std::string subject;
  std::string html;
  std::vector<std::string> unknown;  // tags left as written
  std::vector<std::string> empty;    // tags this recipient's values leave blank
  std::vector<PreviewAttachment> attachments;
  bool operator==(const MessagePreview&) const = default;
};
constexpr auto describe(args::Of<MessagePreview>) {
  using P = MessagePreview;
  return args::record("MessagePreview", args::req("index", &P::index), args::req("total", &P::total),
                      args::req("rowId", &P::rowId), args::req("email", &P::email), args::req("state", &P::state),
                      args::req("fromEmail", &P::fromEmail), args::req("fromName", &P::fromName),
                      args::req("replyTo", &P::replyTo), args::req("subject", &P::subject),
                      args::req("html", &P::html), args::req("unknown", &P::unknown),
                      args::req("empty", &P::empty), args::req("attachments", &P::attachments));
}

// message_options_get: the options, the campaign name the links carry by default, and whether
// the links' parameters are locked by a real sending.
struct MessageOptionsReply {
  std::string defaultCampaign;
  MessageOptions options;
  bool utmLocked = false;
};
constexpr auto describe(args::Of<MessageOptionsReply>) {
  return args::record("MessageOptionsReply", args::req("defaultCampaign", &MessageOptionsReply::defaultCampaign),
                      args::req("options", &MessageOptionsReply::options),
                      args::req("utmLocked", &MessageOptionsReply::utmLocked));
}

// editor_init: what the editor page is opened with. One merge field per column, then one per
// personalization function; the previous product's message (its XML and images) only when the
// campaign has no editor template yet.
struct MergeField {
  std::string key;
  std::string label;
  bool operator==(const MergeField&) const = default;
};
constexpr auto describe(args::Of<MergeField>) {
  return args::record("MergeField", args::req("key", &MergeField::key), args::req("label", &MergeField::label));
}

struct EditorInit {
  std::string campaignName;
  std::optional<std::string> editorMode;
  std::optional<std::string> editorSource;
  std::optional<std::string> html;
  nlohmann::json legacyImages;
  std::optional<std::string> legacyXml;
  std::string locale;
  std::vector<MergeField> mergeFields;
  std::optional<std::string> templateId;
  std::int64_t version = 1;
  bool operator==(const EditorInit&) const = default;
};
constexpr auto describe(args::Of<EditorInit>) {
  using E = EditorInit;
  return args::record("EditorInit", args::req("campaignName", &E::campaignName), args::req("editorMode", &E::editorMode),
                      args::req("editorSource", &E::editorSource), args::req("html", &E::html),
                      args::req("legacyImages", &E::legacyImages), args::req("legacyXml", &E::legacyXml),
                      args::req("locale", &E::locale), args::req("mergeFields", &E::mergeFields),
                      args::req("templateId", &E::templateId), args::req("version", &E::version));
}

}  // namespace ruvarivedo::records
