// The document sub-commands: create, open, save, close, recover, recent campaigns, undo, settings.
#include "campaign/bodies/document_bodies.hpp"
#include "campaign/commands/blocks.hpp"
#include "campaign/commands/sub_command.hpp"

namespace ruvarivedo::commands {

// Binds each name to its body and to the facts the doc_call front reads. An entry without facts
// goes through run_watched, so it opens no labelled step. Names must be unique across all
// families, since Catalogue::insert aborts on a second registration.
void add_document_blocks(Catalogue& c) {
  c.add<&bodies::doc_new>("doc_new");
  c.add<&bodies::doc_open>("doc_open");
  c.add<&bodies::doc_open_older>("doc_open_older");
  // The saves skip both the undo step and the watch: the front dispatches them with a default
  // CallFront.
  c.add<&bodies::doc_save>("doc_save", straight_through);
  c.add<&bodies::doc_save_replace>("doc_save_replace", straight_through);
  c.add<&bodies::doc_save_conflict>("doc_save_conflict");
  c.add<&bodies::doc_unsaved_sent>("doc_unsaved_sent");
  c.add<&bodies::doc_save_as>("doc_save_as", straight_through);
  c.add<&bodies::doc_close>("doc_close");
  c.add<&bodies::doc_info>("doc_info");
  c.add<&bodies::work_orphans>("work_orphans");
  c.add<&bodies::work_recover>("work_recover");
  c.add<&bodies::work_discard>("work_discard");
  c.add<&bodies::recents_list>("recents_list");
  c.add<&bodies::recents_summary>("recents_summary");
  c.add<&bodies::recents_forget>("recents_forget");
  c.add<&bodies::recents_clear>("recents_clear");
  c.add<&bodies::anonymize_check>("anonymize_check");
  c.add<&bodies::anonymize_run>("anonymize_run");
  c.add<&bodies::setting_set>("setting_set");
}

}  // namespace ruvarivedo::commands
