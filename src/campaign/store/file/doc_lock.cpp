#include "campaign/store/file/doc_lock.hpp"

#include <chrono>
#include <thread>

#include <sqlite3.h>

#include "base/try.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::store {

CmdError document_unusable_error() { return cmd_error("Le document est inaccessible, relancez l'application."); }

CmdError no_campaign_error() { return cmd_error("Aucune campagne ouverte."); }

namespace {

Result<DocLock> refused_unless_open(DocLock guard) {
  if (guard.unusable()) return std::unexpected(document_unusable_error());
  if (!guard.doc()) return std::unexpected(no_campaign_error());
  return guard;
}

struct GiveWay {
  const DocSlot* slot;
  bool gave = false;
};

// Only the calls counted as waiting: another read that gives way waits uncounted.
int give_way_if_waited_for(void* p) {
  auto* g = static_cast<GiveWay*>(p);
  if (g->slot->waiting.load(std::memory_order_relaxed) == 0) return 0;
  g->gave = true;
  return 1;
}

}  // namespace

Result<DocLock> lock_usable(const DocState& state) {
  DocLock guard(*state);
  if (guard.unusable()) return std::unexpected(document_unusable_error());
  return guard;
}

Result<DocLock> lock_open_doc(const DocState& state) { return refused_unless_open(DocLock(*state)); }

Result<void> giving_way(const DocState& state, const std::function<Result<void>(CampaignDoc&)>& work) {
  for (;;) {
    GiveWay way{state.get()};
    {
      auto guard = TRY(refused_unless_open(DocLock(*state, DocLock::GivingWay{})));
      sqlite3* db = guard.doc()->conn.handle();
      // Looked at every few thousand steps of a statement: a cost the reads do not feel.
      sqlite3_progress_handler(db, 4000, give_way_if_waited_for, &way);
      auto result = work(*guard.doc());
      sqlite3_progress_handler(db, 0, nullptr, nullptr);
      if (!way.gave) return result;
    }
    // The lock is the waiting calls' now: taken again only once each of them holds it or is done.
    while (state->waiting.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace ruvarivedo::store
