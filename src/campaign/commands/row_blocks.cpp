// The row sub-commands of the grid, and undo and redo.
#include "campaign/bodies/row_bodies.hpp"
#include "campaign/commands/blocks.hpp"
#include "campaign/commands/sub_command.hpp"

namespace ruvarivedo::commands {

// Registers the grid's row edits with the undo label the front passes to each body.
void add_row_blocks(Catalogue& c) {
  using namespace bodies;
  c.add<&row_add>("row_add", undo("l'ajout d'un destinataire"));
  c.add<&row_update>("row_update", undo("la modification de la cellule"));
  c.add<&rows_insert>("rows_insert", undo("l'ajout de destinataires"));
  c.add<&rows_delete>("rows_delete", undo("la suppression"));
  c.add<&rows_duplicate>("rows_duplicate", undo("la duplication"));
  c.add<&rows_highlight>("rows_highlight", undo("le surlignage"));
  c.add<&rows_purge>("rows_purge", undo("le nettoyage de la liste"));
  c.add<&rows_set_value>("rows_set_value", undo("la mise à jour groupée"));
  // After a success the front resets clean_depth, because undoing cannot restore the saved state.
  c.add<&rows_set_consent>("rows_set_consent", undo("le consentement au suivi") | drops_clean_point);
  c.add<&rows_set_sent>("rows_set_sent", undo("le marquage envoyé / non envoyé"));
  // A step opens only when `apply` is the boolean true; a missing key or the string "true" takes
  // the watched path.
  c.add<&rows_replace>("rows_replace", undo_when_applied("le remplacement"));
  c.add<&rows_emails>("rows_emails");
  // Qualified because plain `undo` here names the Facts helper in commands.
  c.add<&bodies::undo>("undo", straight_through);
  c.add<&redo>("redo", straight_through);
}

}  // namespace ruvarivedo::commands
