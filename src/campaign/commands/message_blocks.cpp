// The message step's sub-commands: the message fields, what the editor saved and its start
// data, the message options and the merge functions. None changes a recipient row, so none
// opens an undo step.
#include <chrono>

#include "campaign/bodies/body_frame.hpp"
#include "campaign/legacy/legacy_message.hpp"
#include "campaign/commands/args.hpp"
#include "campaign/commands/blocks.hpp"
#include "campaign/commands/dispatcher.hpp"
#include "campaign/message/attachments.hpp"
#include "campaign/message/editor_session.hpp"
#include "campaign/message/message_options.hpp"
#include "campaign/message/message_preview.hpp"
#include "campaign/records/message_records.hpp"
#include "campaign/records/results_records.hpp"
#include "campaign/records/row_args.hpp"
#include "campaign/store/columns.hpp"
#include "campaign/store/merge_functions.hpp"
#include "campaign/store/merge_keys.hpp"
#include "campaign/store/personal_attachments.hpp"
#include "campaign/store/row_reading.hpp"
#include "campaign/store/rows.hpp"
#include "campaign/store/search_conditions.hpp"
#include "campaign/store/work_copy.hpp"
#include "i18n/text.hpp"
#include "platform/opener.hpp"

namespace ruvarivedo::commands {
namespace {

using json = nlohmann::json;
using bodies::info_reply;
using bodies::with_open_doc;
using store::CampaignDoc;

json message_text_or_null(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }

// The campaign's title without its campaign-file extension, however often it is repeated.
std::string message_campaign_name(const CampaignDoc& doc) {
  std::string name = store::doc_title(doc);
  constexpr std::string_view ext = ".ruvarivedo";
  while (name.size() >= ext.size() && name.ends_with(ext)) name.resize(name.size() - ext.size());
  return name;
}

// A real or converted sending that was neither cancelled nor failed.
Result<bool> message_has_real_sending(store::sqlite::Connection& conn) {
  auto n = conn.query_int64(
      "SELECT EXISTS (SELECT 1 FROM sendings WHERE kind IN ('real', 'legacy') AND status NOT IN ('cancelled', 'failed'))");
  if (!n) return std::unexpected(store::campaign_file_error(n.error()));
  return n->value_or(0) != 0;
}

Result<json> message_set(DocCallContext& ctx, records::MessageArg&& a) {
  return with_open_doc(ctx.doc, [&](CampaignDoc& doc) -> Result<json> {
    auto row = store::read_message(doc);
    if (!row) return std::unexpected(row.error());
    store::MessageRow next = *row;
    const auto& m = a.message;
    next.from_email = m.fromEmail;
    next.from_name = m.fromName;
    next.reply_to = m.replyTo;
    next.subject = m.subject;
    next.html = m.html;
    // An HTML changed outside the editor is no longer the editor's template.
    if (next.html != row->html) next.editor_ref = next.editor_mode = next.editor_source = std::nullopt;
    if (auto w = store::write_message(doc, next); !w) return std::unexpected(w.error());
    return info_reply(doc);
  });
}

// The old tags of `html` in the current syntax: fields by their column labels (the address first),
// functions by their names.
Result<std::string> legacy_html(CampaignDoc& doc, std::string_view html) {
  auto columns = store::list_columns(doc.conn);
  if (!columns) return std::unexpected(columns.error());
  auto functions = store::get_functions(doc.conn);
  if (!functions) return std::unexpected(functions.error());
  legacy::NamePairs fields = {{"e-mail", "email"}};
  for (const auto& c : *columns) fields.emplace_back(c.label, c.merge_key);
  legacy::NamePairs renames;
  for (const auto& f : *functions) renames.emplace_back(f.name, f.name);
  return legacy::convert_legacy_message(html, fields, renames).text;
}

Result<json> editor_saved(DocCallContext& ctx, records::Saved&& a) {
  return with_open_doc(ctx.doc, [&](CampaignDoc& doc) -> Result<json> {
    // The editor works for the campaign it was opened on: what it saves never lands in a
    // campaign opened since.
    if (ctx.editor) {
      std::lock_guard lock(ctx.editor->mutex);
      if (ctx.editor->campaign && *ctx.editor->campaign != store::work_db_path_text(doc))
        return std::unexpected(cmd_error(
            "Le message enregistré dans l'éditeur appartient à une autre campagne : il n'a pas été repris."));
    }
    auto row = store::read_message(doc);
    if (!row) return std::unexpected(row.error());
    store::MessageRow next = *row;
    next.html = a.html;
    // A campaign converted from the earlier product may still carry its old merge tags, which the
    // editor keeps as text: they are rewritten before the message is stored.
    auto legacy = store::get_setting(doc, "legacyMessage");
    if (!legacy) return std::unexpected(legacy.error());
    if (*legacy && next.html) {
      auto html = legacy_html(doc, *next.html);
      if (!html) return std::unexpected(html.error());
      next.html = std::move(*html);
    }
    if (a.templateId) next.editor_ref = a.templateId;
    if (a.mode && (*a.mode == "html" || *a.mode == "blocks") && a.source) {
      next.editor_mode = a.mode;
      next.editor_source = a.source;
    }
    if (bodies::non_blank_text(a.subject)) next.subject = a.subject;
    if (auto w = store::write_message(doc, next); !w) return std::unexpected(w.error());
    return info_reply(doc);
  });
}

Result<json> editor_init(DocCallContext& ctx) {
  return with_open_doc(ctx.doc, [&](CampaignDoc& doc) -> Result<json> {
    auto row = store::read_message(doc);
    if (!row) return std::unexpected(row.error());
    auto columns = store::list_columns(doc.conn);
    if (!columns) return std::unexpected(columns.error());
    auto functions = store::editor_function_fields(doc.conn);
    if (!functions) return std::unexpected(functions.error());
    json fields = json::array();
    for (const auto& c : *columns) fields.push_back({{"key", c.merge_key}, {"label", c.label}});
    for (const auto& name : *functions) fields.push_back({{"key", store::to_merge_key(name)}, {"label", name}});
    json legacy_xml = nullptr, legacy_images = nullptr;
    if (!row->editor_ref) {
      auto legacy = store::get_setting(doc, "legacyMessage");
      if (!legacy) return std::unexpected(legacy.error());
      if (*legacy && (*legacy)->is_object())
        if (auto x = (*legacy)->find("xml"); x != (*legacy)->end() && x->is_string()) legacy_xml = *x;
      if (legacy_xml.is_string()) {
        auto images = store::get_setting(doc, "legacyImages");
        if (!images) return std::unexpected(images.error());
        if (*images) legacy_images = **images;
      }
    }
    return json{{"campaignName", message_campaign_name(doc)},
                {"editorMode", message_text_or_null(row->editor_mode)},
                {"editorSource", message_text_or_null(row->editor_source)},
                {"html", message_text_or_null(row->html)},
                {"legacyImages", legacy_images},
                {"legacyXml", legacy_xml},
                {"locale", i18n::ui_language() == i18n::Language::English ? "en" : "fr"},
                {"mergeFields", fields},
                {"templateId", message_text_or_null(row->editor_ref)},
                {"version", 1}};
  });
}

Result<json> message_options_get(DocCallContext& ctx) {
  return with_open_doc(ctx.doc, [&](CampaignDoc& doc) -> Result<json> {
    auto options = message::read_message_options(doc.conn);
    if (!options) return std::unexpected(options.error());
    auto locked = message_has_real_sending(doc.conn);
    if (!locked) return std::unexpected(locked.error());
    return json{{"defaultCampaign", message_campaign_name(doc)}, {"options", json(*options)}, {"utmLocked", *locked}};
  });
}

Result<json> message_options_set(DocCallContext& ctx, records::MessageOptionsSetArgs&& a) {
  auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  if (auto checked = message::check_message_options(a.options, now); !checked)
    return std::unexpected(checked.error());
  return with_open_doc(ctx.doc, [&](CampaignDoc& doc) -> Result<json> {
    auto locked = message_has_real_sending(doc.conn);
    if (!locked) return std::unexpected(locked.error());
    records::MessageOptions options = a.options;
    // Once really sent, the links' parameters stay as they went out; expiry and logo stay editable.
    if (*locked) {
      auto stored = message::read_message_options(doc.conn);
      if (!stored) return std::unexpected(stored.error());
      options.utm = stored->utm;
    }
    if (auto w = store::set_setting(doc, message::options_setting_key, json(options)); !w)
      return std::unexpected(w.error());
    return info_reply(doc);
  });
}

Result<std::optional<records::MessagePreview>> message_preview(DocCallContext& ctx, records::IndexArgs&& a) {
  return with_open_doc(ctx.doc, [&](CampaignDoc& doc) {
    return message::render_message_preview(doc, a.index, message_campaign_name(doc));
  });
}

// The recipient's own file is named under the lock, then read and handed to the desktop
// without it: a slow viewer never holds the campaign.
Result<json> preview_attachment_open(DocCallContext& ctx, records::PreviewOpenArgs&& a) {
  if (a.id) {
    auto file = with_open_doc(ctx.doc, [&](CampaignDoc& doc) { return message::read_attachment(doc.conn, *a.id); });
    if (!file) return std::unexpected(file.error());
    if (auto opened = message::open_attachment_copy(ctx.work_dir, *file); !opened)
      return std::unexpected(opened.error());
    return json(nullptr);
  }
  auto path = with_open_doc(ctx.doc, [&](CampaignDoc& doc) -> Result<std::string> {
    auto pattern = store::get_personal_attachment(doc.conn);
    if (!pattern) return std::unexpected(pattern.error());
    if (!*pattern) return std::unexpected(cmd_error("Pièce jointe introuvable."));
    if (a.index >= doc.view_ids.size()) return std::unexpected(cmd_error("Destinataire introuvable."));
    auto rows = store::read_recipient_rows(doc.conn, {doc.view_ids[std::size_t(a.index)]});
    if (!rows) return std::unexpected(rows.error());
    if (rows->empty()) return std::unexpected(cmd_error("Destinataire introuvable."));
    auto columns = store::list_columns(doc.conn);
    if (!columns) return std::unexpected(columns.error());
    std::vector<std::string> labels;
    for (const auto& c : *columns) labels.push_back(c.label);
    auto name = store::personal_file_name(**pattern, labels, rows->front().email, rows->front().values);
    if (!name) return std::unexpected(CmdError{name.error()});
    return *name;
  });
  if (!path) return std::unexpected(path.error());
  if (auto read = store::read_personal_file(*path); !read)
    return std::unexpected(cmd_error("Ouverture refusée : {e}", {{"e", read.error()}}));
  if (auto opened = platform::open_file_with_default_app(*path); !opened)
    return std::unexpected(cmd_error("Ouverture impossible : {e}", {{"e", opened.error()}}));
  return json(nullptr);
}

Result<json> functions_get(DocCallContext& ctx) {
  return with_open_doc(ctx.doc, [&](CampaignDoc& doc) -> Result<json> {
    auto functions = store::get_functions(doc.conn);
    if (!functions) return std::unexpected(functions.error());
    return write_value(*functions);
  });
}

Result<json> functions_set(DocCallContext& ctx, records::FunctionsSetArgs&& a) {
  return with_open_doc(ctx.doc, [&](CampaignDoc& doc) -> Result<json> {
    if (auto r = store::set_functions(doc.conn, std::move(a.functions)); !r) return std::unexpected(r.error());
    return info_reply(doc);
  });
}

Result<json> functions_count(DocCallContext& ctx, records::FunctionsCountArgs&& a) {
  return with_open_doc(ctx.doc, [&](CampaignDoc& doc) -> Result<json> {
    auto ids = store::ids_matching_rules(doc.conn, a.rules, a.any);
    if (!ids) return std::unexpected(ids.error());
    return json(std::uint64_t(ids->size()));
  });
}

}  // namespace

void add_message_blocks(Catalogue& c) {
  c.add<&message_set>("message_set");
  c.add<&editor_saved>("editor_saved");
  c.add<&editor_init>("editor_init");
  c.add<&message_options_get>("message_options_get");
  c.add<&message_options_set>("message_options_set");
  c.add<&message_preview>("message_preview");
  c.add<&preview_attachment_open>("preview_attachment_open");
  c.add<&functions_get>("functions_get");
  c.add<&functions_set>("functions_set");
  c.add<&functions_count>("functions_count");
}

}  // namespace ruvarivedo::commands
