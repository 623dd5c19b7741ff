// The doc_call front: the polls that never wait for the document go straight to their blocks;
// every other sub-command goes to the dispatcher, with an undo step around the recipient edits and a
// watch on the others. Several calls run at once: the only lock is DocState's, held by the
// bodies around their store work and by the front for its short checks, never across a body.
#include "campaign/commands/doc_front.hpp"

#include <utility>

#include "base/try.hpp"
#include "campaign/commands/dispatcher.hpp"
#include "campaign/commands/doc_call.hpp"
#include "campaign/commands/sub_command.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/recipients/undo_recording.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::commands {
namespace {

using json = nlohmann::json;

bool applies(const json& args) {
  if (!args.is_object()) return false;
  auto it = args.find("apply");
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

CmdError unusable_error() { return cmd_error("Le document est inaccessible, relancez l'application."); }

// The step itself is opened by the body's hold of the lock (body_frame.hpp): the front holds no
// lock while the dispatcher runs, and a step opened here could collect another call's changes.
Result<json> run_labelled(DocCallContext& ctx, std::string_view name, json args, std::string_view label,
                          const Facts& facts, const DispatchFn& dispatch) {
  if (!ctx.doc) return std::unexpected(cmd_error("Aucune campagne ouverte."));
  DocSlot& slot = *ctx.doc;
  std::string work_path;
  {
    std::lock_guard lock(slot.mutex);
    if (slot.unusable) return std::unexpected(unusable_error());
    if (!slot.doc) return std::unexpected(cmd_error("Aucune campagne ouverte."));
    work_path = slot.doc->work_path.string();
  }
  ctx.front = CallFront{label, false};
  auto result = dispatch(ctx, name, std::move(args));
  // Consent declarations and linked sources change the list in ways an undo cannot bring back to
  // the saved state.
  if (result && facts.drops_clean_point) {
    std::lock_guard lock(slot.mutex);
    if (!slot.unusable && slot.doc && slot.doc->work_path.string() == work_path) slot.doc->clean_depth.reset();
  }
  return result;
}

// Changes outside any step are noticed by the body's own holds (a change count taken under the
// lock); the front only records what a connector stage was asked, on the document it ran on.
Result<json> run_watched(DocCallContext& ctx, std::string_view name, json args, const Facts& facts,
                         const DispatchFn& dispatch) {
  std::optional<std::string> work_path;
  std::optional<json> stage_args;
  if (facts.stages_rows && ctx.doc) {
    std::lock_guard lock(ctx.doc->mutex);
    if (!ctx.doc->unusable && ctx.doc->doc) work_path = ctx.doc->doc->work_path.string();
    // Kept for the commit that links the list to its source.
    if (work_path) stage_args = args;
  }
  ctx.front = CallFront{{}, true};
  auto result = dispatch(ctx, name, std::move(args));
  if (result && stage_args) {
    std::lock_guard lock(ctx.doc->mutex);
    store::CampaignDoc* doc = ctx.doc->doc.get();
    // Only the document the sub-command ran on: never one opened meanwhile.
    if (!ctx.doc->unusable && doc && doc->work_path.string() == *work_path)
      doc->staged_origin.emplace(std::string(name), std::move(*stage_args));
  }
  return result;
}

}  // namespace

std::optional<std::string_view> undo_label_for(std::string_view name, const json& args) {
  Facts facts = facts_of(name);
  if (facts.undo_label.empty() || (facts.undo_when_applied && !applies(args))) return std::nullopt;
  return facts.undo_label;
}

Result<json> run_doc_command(DocCallContext& ctx, std::string_view name, json args) {
  // A name without a block is unknown before anything else: no document check, no undo step.
  if (!catalogue().find(name)) return dispatch_doc_command(ctx, name, std::move(args));
  return run_doc_command_with(ctx, name, std::move(args), dispatch_doc_command);
}

Result<json> run_doc_command_with(DocCallContext& ctx, std::string_view name, json args, const DispatchFn& dispatch) {
  const Facts facts = facts_of(name);
  ctx.front = CallFront{};
  if (facts.front_answered) return catalogue().find(name)->block(ctx, std::move(args));
  if (facts.straight_through) return dispatch(ctx, name, std::move(args));
  if (auto label = undo_label_for(name, args)) return run_labelled(ctx, name, std::move(args), *label, facts, dispatch);
  return run_watched(ctx, name, std::move(args), facts, dispatch);
}

}  // namespace ruvarivedo::commands
