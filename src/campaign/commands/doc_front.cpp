// The doc_call front: the polls that never wait for the document are answered here; every
// other sub-command goes to the dispatcher, one at a time, with an undo step around the
// recipient edits and a watch on the others.
#include "campaign/commands/doc_front.hpp"

#include <array>
#include <utility>

#include "base/try.hpp"
#include "campaign/bodies/result_writing.hpp"
#include "campaign/commands/dispatcher.hpp"
#include "campaign/commands/doc_call.hpp"
#include "campaign/store/doc.hpp"
#include "campaign/store/undo_log.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::commands {
namespace {

using json = nlohmann::json;

struct Sources {
  std::mutex mutex;
  ProgressSnapshotFn lists;
  ProgressSnapshotFn transfer;
};
Sources& sources() {
  static Sources s;
  return s;
}

Result<json> answer_from(ProgressSnapshotFn Sources::*which) {
  ProgressSnapshotFn fn;
  {
    std::lock_guard lock(sources().mutex);
    fn = sources().*which;
  }
  if (!fn) return json(nullptr);  // nothing of that kind can be running
  return fn();
}

// One document sub-command at a time: the undo step the front opens before a body is the one
// that body's changes land in, and nothing another call does can slip in between.
std::mutex& command_mutex() {
  static std::mutex m;
  return m;
}

// Sub-commands of the application itself never touch the campaign: a network test that waits on
// a silent server must not hold up the user's edits. The DNS check of the domains only reads the
// list, under the document lock, before its lookups.
constexpr std::array<std::string_view, 9> outside_the_document = {
    "app_info", "options_get", "options_set", "i18n_set", "network_diagnose", "email_valid", "legacy_status",
    "legacy_notice_dismiss", "domains_check"};

constexpr std::array<std::string_view, 6> straight_through = {"undo",     "redo",        "doc_save",
                                                               "doc_save_as", "doc_save_cloud", "doc_save_as_cloud"};

struct Labelled {
  std::string_view name;
  std::string_view label;
  bool needs_apply;
};
constexpr std::array<Labelled, 17> labelled = {{
    {"row_add", "l'ajout d'un destinataire", false},
    {"row_update", "la modification de la cellule", false},
    {"rows_insert", "l'ajout de destinataires", false},
    {"rows_delete", "la suppression", false},
    {"rows_duplicate", "la duplication", false},
    {"rows_highlight", "le surlignage", false},
    {"stats360_highlight", "le surlignage", false},
    {"rows_set_value", "la mise à jour groupée", false},
    {"rows_set_sent", "le marquage envoyé / non envoyé", false},
    {"rows_set_consent", "le consentement au suivi", false},
    {"rows_purge", "le nettoyage de la liste", false},
    {"rows_replace", "le remplacement", true},
    {"import_commit", "l'import", false},
    {"source_sync", "la mise à jour depuis la source", true},
    {"domains_fix", "la correction des adresses mal tapées", false},
    {"domains_rename", "le renommage de domaine", false},
    {"domains_delete", "la suppression de domaines", false},
}};

bool applies(const json& args) {
  if (!args.is_object()) return false;
  auto it = args.find("apply");
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

CmdError unusable_error() { return cmd_error("Le document est inaccessible, relancez l'application."); }

Result<json> run_labelled(DocCallContext& ctx, std::string_view name, json args, std::string_view label,
                          const DispatchFn& dispatch) {
  if (!ctx.doc) return std::unexpected(cmd_error("Aucune campagne ouverte."));
  DocSlot& slot = *ctx.doc;
  {
    std::lock_guard lock(slot.mutex);
    if (slot.unusable) return std::unexpected(unusable_error());
    if (!slot.doc) return std::unexpected(cmd_error("Aucune campagne ouverte."));
    TRY(store::begin_undo_step(*slot.doc, std::string(label)));
  }
  auto result = dispatch(ctx, name, std::move(args));
  std::lock_guard lock(slot.mutex);
  if (slot.unusable || !slot.doc) return result;
  // These change the list in ways an undo cannot bring back to the saved state (consent
  // declarations, linked sources).
  if (result && (name == "import_commit" || name == "rows_set_consent" || name == "source_sync"))
    slot.doc->clean_depth.reset();
  (void)store::close_undo_step(*slot.doc);
  return result;
}

Result<json> run_watched(DocCallContext& ctx, std::string_view name, json args, const DispatchFn& dispatch) {
  struct Seen {
    std::string work_path;
    std::int64_t changes;
  };
  std::optional<Seen> seen;
  if (ctx.doc) {
    std::lock_guard lock(ctx.doc->mutex);
    if (!ctx.doc->unusable && ctx.doc->doc)
      seen = Seen{ctx.doc->doc->work_path.string(), ctx.doc->doc->conn.total_changes()};
  }
  // A connector stage: what it was asked, for the commit that links the list to its source.
  std::optional<json> stage_args;
  if (name.starts_with("import_stage_")) stage_args = args;
  auto result = dispatch(ctx, name, std::move(args));
  if (seen && ctx.doc) {
    std::lock_guard lock(ctx.doc->mutex);
    store::CampaignDoc* doc = ctx.doc->doc.get();
    // Only the document the sub-command ran on: never one opened meanwhile.
    const bool same = !ctx.doc->unusable && doc && doc->work_path.string() == seen->work_path;
    if (same && result && stage_args) doc->staged_origin.emplace(std::string(name), std::move(*stage_args));
    // Changes outside any undo step: no undo can bring the saved state back.
    if (same && doc->conn.total_changes() != seen->changes) doc->clean_depth.reset();
  }
  return result;
}

}  // namespace

SendProgressSlot& send_progress_slot() {
  static SendProgressSlot slot;
  return slot;
}

std::atomic<bool>& send_cancel_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

void set_lists_progress_source(ProgressSnapshotFn fn) {
  std::lock_guard lock(sources().mutex);
  sources().lists = std::move(fn);
}

void set_transfer_progress_source(ProgressSnapshotFn fn) {
  std::lock_guard lock(sources().mutex);
  sources().transfer = std::move(fn);
}

std::optional<std::string_view> undo_label_for(std::string_view name, const json& args) {
  for (const auto& l : labelled)
    if (l.name == name) {
      if (l.needs_apply && !applies(args)) return std::nullopt;
      return l.label;
    }
  return std::nullopt;
}

Result<json> run_doc_command(DocCallContext& ctx, std::string_view name, json args) {
  // A name without a block is unknown before anything else: no document check, no undo step.
  const bool front = name == "send_cancel" || name == "send_progress" || name == "lists_progress" ||
                     name == "transfer_progress";
  if (!front && !catalogue().blocks.contains(name)) return dispatch_doc_command(ctx, name, std::move(args));
  return run_doc_command_with(ctx, name, std::move(args), dispatch_doc_command);
}

Result<json> run_doc_command_with(DocCallContext& ctx, std::string_view name, json args, const DispatchFn& dispatch) {
  if (name == "send_cancel") {
    auto& slot = send_progress_slot();
    std::lock_guard lock(slot.mutex);
    if (!slot.progress) return json(false);
    send_cancel_flag().store(true);
    return json(true);
  }
  if (name == "send_progress") {
    std::optional<records::SendProgress> copy;
    {
      auto& slot = send_progress_slot();
      std::lock_guard lock(slot.mutex);
      copy = slot.progress;
    }
    return to_json_value(copy);
  }
  if (name == "lists_progress") return answer_from(&Sources::lists);
  if (name == "transfer_progress") return answer_from(&Sources::transfer);

  for (auto n : outside_the_document)
    if (n == name) return dispatch(ctx, name, std::move(args));
  std::lock_guard serial(command_mutex());
  for (auto n : straight_through)
    if (n == name) return dispatch(ctx, name, std::move(args));
  if (auto label = undo_label_for(name, args)) return run_labelled(ctx, name, std::move(args), *label, dispatch);
  return run_watched(ctx, name, std::move(args), dispatch);
}

}  // namespace ruvarivedo::commands
