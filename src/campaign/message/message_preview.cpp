/*
 * Builds the preview of one recipient's message from the open campaign document.
 * render_message_preview picks the row, gathers its column values by merge key, adds the resolved
 * tags to the same map and hands that map to fill_merge_tags for the subject and the HTML. The
 * filled texts are scanned for tags still standing, while blank fields are sought in the texts
 * before filling. The map must be complete before the first fill, and the scan for unknown tags
 * must follow the last one.
 */
#include "campaign/message/message_preview.hpp"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>

#include "base/try.hpp"
#include "campaign/message/attachments.hpp"
#include "campaign/message/message_options.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/message/merge_functions.hpp"
#include "campaign/store/recipients/merge_keys.hpp"
#include "campaign/store/message/merge_tags.hpp"
#include "campaign/store/message/personal_attachments.hpp"
#include "campaign/store/recipients/row_reading.hpp"
#include "campaign/store/file/settings_and_message.hpp"

namespace ruvarivedo::message {
namespace {

using Values = std::unordered_map<std::string, std::string>;

std::tm local_now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// The tag names a preview cannot fill, as written, sorted by bytes, each once; the two links
// the sending itself fills are not among them.
std::vector<std::string> unfilled_names(std::string_view text) {
  std::vector<std::string> names;
  for (auto& tag : store::find_merge_tags(text)) {
    if (tag.name.empty()) continue;
    std::string key = store::to_merge_key(tag.name);
    if (key == "unsub_link" || key == "mirrorpage_link") continue;
    // The name stays as written, so two spellings of one merge key give two entries here, whereas
    // empty_names keeps one per key.
    names.push_back(std::move(tag.name));
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// An empty value counts as blank, since all_of holds for an empty range. The unsigned char
// parameter matters: isspace is undefined for the negative values that bytes of UTF-8 text can
// give as plain char.
bool blank(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isspace(c); });
}

// The tags this recipient fills with nothing (the reader would see a hole where they stand),
// each field once under its first spelling, sorted by bytes.
std::vector<std::string> empty_names(std::string_view text, const Values& values) {
  std::vector<std::string> names, keys;
  for (auto& tag : store::find_merge_tags(text)) {
    std::string key = store::to_merge_key(tag.name);
    auto found = values.find(key);
    // A tag with no entry in the map is not empty but unknown, and is left to unfilled_names.
    if (tag.name.empty() || found == values.end() || !blank(found->second)) continue;
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(std::move(key));
    names.push_back(std::move(tag.name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A personal attachment pattern takes the place of the common list: the result is then exactly one
// entry without an id, even when the file cannot be had, and the cause goes to its problem field.
// Without a pattern, each listed attachment gives one entry.
Result<std::vector<records::PreviewAttachment>> preview_files(store::CampaignDoc& doc,
                                                              const std::vector<std::string>& labels,
                                                              const records::GridRow& row) {
  std::vector<records::PreviewAttachment> out;
  auto pattern = TRY(store::get_personal_attachment(doc.conn));
  if (pattern) {
    std::string name;
    std::optional<std::uint64_t> size;
    std::optional<std::string> problem;
    auto path = store::personal_file_name(*pattern, labels, row.email, row.values);
    if (!path) {
      problem = path.error();
    } else if (auto held = store::check_personal_confirmed(doc, *pattern); !held) {
      // Not even the file's size is looked at through a pattern chosen elsewhere.
      name = std::filesystem::path(*path).filename().string();
      problem = held.error().message;
    } else {
      name = std::filesystem::path(*path).filename().string();
      if (auto checked = store::check_personal_attachment(*path))
        size = std::uint64_t(*checked);
      else
        problem = checked.error();
    }
    out.push_back(records::PreviewAttachment{
        .id = std::nullopt, .name = std::move(name), .size = size, .problem = std::move(problem)});
    return out;
  }
  for (auto& a : TRY(list_attachments(doc.conn)))
    out.push_back(records::PreviewAttachment{a.id, std::move(a.fileName), std::uint64_t(a.size), std::nullopt});
  return out;
}

}  // namespace

std::string fill_merge_tags(std::string_view text, const Values& values) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (const auto& tag : store::find_merge_tags(text)) {
    auto found = values.find(store::to_merge_key(tag.name));
    if (found == values.end()) continue;
    // Copies the text between the last replaced tag and this one, then the value, which needs the
    // tags in order of position and without overlap. With a value for x only, "A {{x}} B {{y}}"
    // gives "A " and the value, at moves to 7, and the final append brings " B {{y}}" unchanged.
    out.append(text.substr(at, tag.begin - at)).append(found->second);
    at = tag.end;
  }
  out.append(text.substr(at));
  return out;
}

Result<std::optional<MessagePreview>> render_message_preview(store::CampaignDoc& doc, std::uint64_t index,
                                                             std::string_view campaign) {
  const std::uint64_t total = doc.view_ids.size();
  if (total == 0) return std::optional<MessagePreview>{};
  // The test for zero comes first because total - 1 would wrap around in an unsigned type. With 4
  // recipients, index 9 becomes 3, and that corrected index is the one returned.
  index = std::min<std::uint64_t>(index, total - 1);
  const std::int64_t id = doc.view_ids[std::size_t(index)];
  auto rows = TRY(store::read_recipient_rows(doc.conn, {id}));
  if (rows.empty()) return std::optional<MessagePreview>{};
  records::GridRow& row = rows.front();

  std::vector<std::string> labels;
  for (const auto& c : TRY(store::list_columns(doc.conn))) labels.push_back(c.label);
  Values values = store::row_merge_values(labels, row.values, row.email);

  auto message = TRY(store::read_message(doc));
  const std::string subject = message.subject.value_or(""), html = message.html.value_or("");

  // Prefixed tags, send dates and functions are filled as the sending fills them; the values are
  // added after the columns, so a tag is looked up by the merge key of its whole name.
  auto evaluation = TRY(store::evaluate_functions(doc.conn, subject + " " + html, id));
  {
    const Values columns = values;
    const Values dates = store::send_date_values(local_now());
    const store::ResolutionContext resolution{evaluation.functions, id, columns, dates};
    for (auto& [name, value] : store::resolve_merge_tags(resolution, evaluation.tags))
      values[store::to_merge_key(name)] = std::move(value);
  }

  auto options = TRY(read_message_options(doc.conn));
  auto attachments = TRY(preview_files(doc, labels, row));
  auto filled_subject = fill_merge_tags(subject, values);
  // The options work on the HTML with its tags still in place, so they do not see the recipient's
  // values.
  auto filled_html = fill_merge_tags(apply_message_options(options, html, campaign, false), values);
  // This reads the filled texts, so it must run before they are moved into the result. A tag that
  // came in with a recipient's value is reported too, as fill_merge_tags does not fill it.
  auto unknown = unfilled_names(filled_subject + " " + filled_html);
  return std::optional<MessagePreview>{MessagePreview{.index = index,
                                                      .total = total,
                                                      .rowId = row.id,
                                                      .email = row.email,
                                                      .state = row.state,
                                                      .fromEmail = message.from_email.value_or(""),
                                                      .fromName = message.from_name.value_or(""),
                                                      .replyTo = message.reply_to.value_or(""),
                                                      .subject = std::move(filled_subject),
                                                      .html = std::move(filled_html),
                                                      .unknown = std::move(unknown),
                                                      .empty = empty_names(subject + " " + html, values),
                                                      .attachments = std::move(attachments)}};
}

}  // namespace ruvarivedo::message
