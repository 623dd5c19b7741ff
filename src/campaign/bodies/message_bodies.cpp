/*
 * Stores and serves the open campaign's message: its text, the editor's state, the options, the
 * merge functions, the preview and the attachments. Most bodies run wholly inside with_open_doc,
 * and those that write to the campaign end by returning refreshed information. The message is
 * stored by two ways, message_set from the page and editor_saved from the editor, and both start
 * from the stored row so that untouched fields survive. Sendings already made limit the options,
 * as message_has_real_sending locks the links' parameters. Opening an attachment is split, with
 * the lookup under the campaign's lock and the opening after it.
 */
#include "campaign/bodies/message_bodies.hpp"

#include <chrono>

#include "base/try.hpp"
#include "campaign/legacy/legacy_message.hpp"
#include "campaign/message/attachments.hpp"
#include "campaign/message/editor_session.hpp"
#include "campaign/message/message_options.hpp"
#include "campaign/message/message_preview.hpp"
#include "campaign/records/message_records.hpp"
#include "campaign/records/results_records.hpp"
#include "campaign/records/row_args.hpp"
#include "campaign/store/file/db_result.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/message/merge_functions.hpp"
#include "campaign/store/recipients/merge_keys.hpp"
#include "campaign/store/message/personal_attachments.hpp"
#include "campaign/store/recipients/row_reading.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/recipients/search_conditions.hpp"
#include "campaign/store/document/work_copy.hpp"
#include "i18n/text.hpp"
#include "platform/opener.hpp"

namespace ruvarivedo::bodies {
namespace {

using store::CampaignDoc;

// The campaign's title without its campaign-file extension, however often it is repeated.
std::string message_campaign_name(const CampaignDoc& doc) {
  std::string name = store::doc_title(doc);
  // "Mai.ruvarivedo.ruvarivedo" goes from 25 characters to 14 and then to 3, leaving "Mai"; a
  // title made of the extension alone becomes empty.
  constexpr std::string_view ext = ".ruvarivedo";
  while (name.size() >= ext.size() && name.ends_with(ext)) name.resize(name.size() - ext.size());
  return name;
}

// A real or converted sending that was neither cancelled nor failed.
Result<bool> message_has_real_sending(store::sqlite::Connection& conn) {
  auto n = TRY(store::db(conn.query_int64(
      "SELECT EXISTS (SELECT 1 FROM sendings WHERE kind IN ('real', 'legacy') AND status NOT IN ('cancelled', 'failed'))")));
  return n.value_or(0) != 0;
}

// The old tags of `html` in the current syntax: fields by their column labels (the address first),
// functions by their names.
Result<std::string> legacy_html(CampaignDoc& doc, std::string_view html) {
  auto columns = TRY(store::list_columns(doc.conn));
  auto functions = TRY(store::get_functions(doc.conn));
  // Pairs run from the name in an old tag to the one the current syntax uses; a function keeps its
  // name, so it maps to itself.
  legacy::NamePairs fields = {{"e-mail", "email"}};
  for (const auto& c : columns) fields.emplace_back(c.label, c.mergeKey);
  legacy::NamePairs renames;
  for (const auto& f : functions) renames.emplace_back(f.name, f.name);
  return legacy::convert_legacy_message(html, fields, renames).text;
}

}  // namespace

Result<records::DocInfo> message_set(DocCallContext& ctx, records::MessageArg&& a) {
  return with_open_doc(ctx.doc, [&](CampaignDoc& doc) -> Result<records::DocInfo> {
    auto row = TRY(store::read_message(doc));
    // Starting from the stored row keeps what the page does not send, such as the editor's
    // template; row itself stays unchanged to tell below whether the HTML differs.
    store::MessageRow next = row;
    const auto& m = a.message;
    next.from_email = m.fromEmail;
    next.from_name = m.fromName;
    next.reply_to = m.replyTo;
    next.subject = m.subject;
    next.html = m.html;
    // An HTML changed outside the editor is no longer the editor's template.
    if (next.html != row.html) next.editor_ref = next.editor_mode = next.editor_source = std::nullopt;
    TRY(store::write_message(doc, next));
    return refreshed_info(doc);
  });
}

Result<records::DocInfo> editor_saved(DocCallContext& ctx, records::Saved&& a) {
  return with_open_doc(ctx.doc, [&](CampaignDoc& doc) -> Result<records::DocInfo> {
    // The editor works for the campaign it was opened on: what it saves never lands in a
    // campaign opened since.
    if (ctx.editor) {
      // Taken while the campaign is already held: code that needs both must take them in this
      // order, or two threads could wait for each other. It is released at the end of the block,
      // before the message is read.
      std::lock_guard lock(ctx.editor->mutex);
      if (ctx.editor->campaign && *ctx.editor->campaign != store::work_db_path_text(doc))
        return std::unexpected(cmd_error(
            "Le message enregistré dans l'éditeur appartient à une autre campagne : il n'a pas été repris."));
    }
    store::MessageRow next = TRY(store::read_message(doc));
    // The HTML is replaced without a condition, unlike the template, mode, source and subject
    // below, which keep their stored value when absent.
    next.html = a.html;
    // A campaign converted from the earlier product may still carry its old merge tags, which the
    // editor keeps as text: they are rewritten before the message is stored.
    auto legacy = TRY(store::get_setting(doc, "legacyMessage"));
    if (legacy && next.html) next.html = TRY(legacy_html(doc, *next.html));
    if (a.templateId) next.editor_ref = a.templateId;
    // Mode and source change together: a mode other than these two, or one that comes without its
    // source, leaves both as stored.
    if (a.mode && (*a.mode == "html" || *a.mode == "blocks") && a.source) {
      next.editor_mode = a.mode;
      next.editor_source = a.source;
    }
    // A blank subject leaves the stored one in place.
    if (non_blank_text(a.subject)) next.subject = a.subject;
    TRY(store::write_message(doc, next));
    return refreshed_info(doc);
  });
}

Result<records::EditorInit> editor_init(DocCallContext& ctx) {
  return with_open_doc(ctx.doc, [&](CampaignDoc& doc) -> Result<records::EditorInit> {
    auto row = TRY(store::read_message(doc));
    auto columns = TRY(store::list_columns(doc.conn));
    auto functions = TRY(store::editor_function_fields(doc.conn));
    // Columns come first, then functions: a column carries its stored key, while a function's key
    // is derived from its name.
    std::vector<records::MergeField> merge_fields;
    for (const auto& c : columns) merge_fields.push_back({c.mergeKey, c.label});
    for (const auto& name : functions) merge_fields.push_back({store::to_merge_key(name), name});
    std::optional<std::string> legacy_xml;
    nlohmann::json legacy_images;
    // The old message's XML is offered until the message has a template; legacyImages is read just
    // when there is XML to go with it.
    if (!row.editor_ref) {
      auto legacy = TRY(store::get_setting(doc, "legacyMessage"));
      if (legacy && legacy->is_object())
        if (auto x = legacy->find("xml"); x != legacy->end() && x->is_string()) legacy_xml = x->get<std::string>();
      if (legacy_xml) {
        auto images = TRY(store::get_setting(doc, "legacyImages"));
        if (images) legacy_images = *images;
      }
    }
    return records::EditorInit{.campaignName = message_campaign_name(doc),
                               .editorMode = row.editor_mode,
                               .editorSource = row.editor_source,
                               .html = row.html,
                               .legacyImages = std::move(legacy_images),
                               .legacyXml = std::move(legacy_xml),
                               .locale = i18n::ui_language() == i18n::Language::English ? "en" : "fr",
                               .mergeFields = std::move(merge_fields),
                               .templateId = row.editor_ref};
  });
}

Result<records::MessageOptionsReply> message_options_get(DocCallContext& ctx) {
  return with_open_doc(ctx.doc, [&](CampaignDoc& doc) -> Result<records::MessageOptionsReply> {
    auto options = TRY(message::read_message_options(doc.conn));
    auto locked = TRY(message_has_real_sending(doc.conn));
    return records::MessageOptionsReply{message_campaign_name(doc), std::move(options), locked};
  });
}

Result<records::DocInfo> message_options_set(DocCallContext& ctx, records::MessageOptionsSetArgs&& a) {
  auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  // Checked before the campaign is opened, so refused options do not take its lock.
  TRY(message::check_message_options(a.options, now));
  return with_open_doc(ctx.doc, [&](CampaignDoc& doc) -> Result<records::DocInfo> {
    auto locked = TRY(message_has_real_sending(doc.conn));
    // When locked, the link parameters received are replaced by the stored ones without an error,
    // and the other options of the same request are still saved.
    records::MessageOptions options = a.options;
    // Once really sent, the links' parameters stay as they went out; expiry and logo stay editable.
    if (locked) options.utm = TRY(message::read_message_options(doc.conn)).utm;
    TRY(store::set_setting(doc, message::options_setting_key, json(options)));
    return refreshed_info(doc);
  });
}

Result<std::optional<records::MessagePreview>> message_preview(DocCallContext& ctx, records::IndexArgs&& a) {
  return with_open_doc(ctx.doc, [&](CampaignDoc& doc) {
    return message::render_message_preview(doc, a.index, message_campaign_name(doc));
  });
}

// The recipient's own file is named under the lock, then read and handed to the desktop
// without it: a slow viewer never holds the campaign.
Result<std::nullptr_t> preview_attachment_open(DocCallContext& ctx, records::PreviewOpenArgs&& a) {
  // An id names an attachment stored in the campaign; without one, index names the recipient whose
  // personal file is wanted.
  if (a.id) {
    auto file = TRY(with_open_doc(ctx.doc, [&](CampaignDoc& doc) { return message::read_attachment(doc.conn, *a.id); }));
    TRY(message::open_attachment_copy(ctx.work_dir, file));
    return nullptr;
  }
  auto path = TRY(with_open_doc(ctx.doc, [&](CampaignDoc& doc) -> Result<std::string> {
    auto pattern = TRY(store::get_personal_attachment(doc.conn));
    if (!pattern) return std::unexpected(cmd_error("Pièce jointe introuvable."));
    // The pattern must have been confirmed before a path is built from it; an unconfirmed one
    // stops here.
    TRY(store::check_personal_confirmed(doc, *pattern));
    // index is a position in the current view, not a row id: with three rows shown, 0 to 2 are
    // accepted and 3 is refused. The test also keeps the access below within bounds.
    if (a.index >= doc.view_ids.size()) return std::unexpected(cmd_error("Destinataire introuvable."));
    auto rows = TRY(store::read_recipient_rows(doc.conn, {doc.view_ids[std::size_t(a.index)]}));
    // The view keeps ids, so a row it names may be gone from the table.
    if (rows.empty()) return std::unexpected(cmd_error("Destinataire introuvable."));
    auto columns = TRY(store::list_columns(doc.conn));
    std::vector<std::string> labels;
    for (const auto& c : columns) labels.push_back(c.label);
    auto name = store::personal_file_name(*pattern, labels, rows.front().email, rows.front().values);
    if (!name) return std::unexpected(CmdError{name.error()});
    return *name;
  }));
  // Reads the file as a test: its content is not used here, and a file that cannot be read is
  // reported before the desktop is asked to open it.
  if (auto read = store::read_personal_file(path); !read)
    return std::unexpected(cmd_error("Ouverture refusée : {e}", {{"e", read.error()}}));
  if (auto opened = platform::open_file_with_default_app(path); !opened)
    return std::unexpected(cmd_error("Ouverture impossible : {e}", {{"e", opened.error()}}));
  return nullptr;
}

Result<std::vector<records::MergeFunction>> functions_get(DocCallContext& ctx) {
  return with_open_doc(ctx.doc, [&](CampaignDoc& doc) -> Result<std::vector<records::MergeFunction>> {
    return store::get_functions(doc.conn);
  });
}

Result<records::DocInfo> functions_set(DocCallContext& ctx, records::FunctionsSetArgs&& a) {
  return with_open_doc(ctx.doc, [&](CampaignDoc& doc) -> Result<records::DocInfo> {
    TRY(store::set_functions(doc.conn, std::move(a.functions)));
    return refreshed_info(doc);
  });
}

Result<std::uint64_t> functions_count(DocCallContext& ctx, records::FunctionsCountArgs&& a) {
  return with_open_doc(ctx.doc, [&](CampaignDoc& doc) -> Result<std::uint64_t> {
    // The rules are tried on the recipients without being stored, so a function can be counted
    // before it is saved.
    auto ids = TRY(store::ids_matching_rules(doc.conn, a.rules, a.any));
    return std::uint64_t(ids.size());
  });
}

}  // namespace ruvarivedo::bodies
