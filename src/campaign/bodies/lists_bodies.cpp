/*
 * Reads, edits, exports and synchronises the cached blocklists of the signed-in account, and
 * applies them to the open campaign. Each command asks session_lists_db for the cache path, which
 * stops it when nobody is signed in or when the page names another account. Commands that reach
 * the service then obtain API access, and edits and synchronisation finish by reading the lists'
 * status back from the cache. lists_add and lists_remove share edit; the campaign is opened just
 * for its tracking account, its addresses, or the refresh of its block reasons.
 */
#include "campaign/bodies/lists_bodies.hpp"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/blocklists/lists_cache.hpp"
#include "campaign/blocklists/lists_progress.hpp"
#include "campaign/blocklists/lists_server.hpp"
#include "campaign/bodies/body_frame.hpp"
#include "campaign/lists/text_decoding.hpp"
#include "campaign/sending/lists_before_send.hpp"
#include "campaign/sending/history.hpp"
#include "campaign/store/recipients/recipient_states.hpp"
#include "campaign/store/file/db_result.hpp"
#include "i18n/system_error.hpp"
#include "i18n/text.hpp"
#include "options/regular_file.hpp"

namespace ruvarivedo::bodies {
namespace {

namespace fs = std::filesystem;
using blocklists::ListsPhase;
using records::Kind;

// An empty string counts as absent, so a blank field from the page does not become a filter or a
// file name.
std::optional<std::string> given(const std::optional<std::string>& t) {
  if (!t || t->empty()) return std::nullopt;
  return t;
}

// `tracking` when given, else the open campaign's tracking account, else none.
std::optional<std::string> edit_tracking(DocCallContext& ctx, const std::optional<std::string>& tracking) {
  if (given(tracking)) return tracking;
  // Having no open campaign is no error here: the lists can be edited without one, and the
  // tracking account is then none.
  auto stored = with_open_doc(ctx.doc, [](store::CampaignDoc& doc) { return sending::read_tracking_setting(doc); });
  if (stored && *stored) return (*stored)->accountId;
  return std::nullopt;
}

Result<std::string> read_text_file(const std::string& file) {
  auto unreadable = [&](const std::string& e) {
    return std::unexpected(cmd_error("Lecture de « {f} » impossible : {e}", {{"f", file}, {"e", e}}));
  };
  // Comes before the file is opened, as opening a pipe, for instance, could block.
  TRY(options::refuse_special_file(fs::u8path(file)));
  std::error_code ec;
  const auto status = fs::status(fs::u8path(file), ec);
  // A missing file may come without an error code; ENOENT then supplies the reason.
  if (ec || !fs::exists(status)) return unreadable(i18n::system_error_text(ec ? ec.value() : ENOENT));
  if (!fs::is_regular_file(status)) return unreadable(i18n::translate_owned("ce n'est pas un fichier"));
  std::ifstream in(fs::u8path(file), std::ios::binary);
  std::ostringstream bytes;
  // An empty file inserts nothing, which sets the failure flag on bytes and not on in, so it reads
  // as empty text and not as an error.
  bytes << in.rdbuf();
  if (!in && !in.eof()) return unreadable(i18n::translate_owned("échec de lecture"));
  auto decoded = TRY(lists::encoding_from_label(std::move(bytes).str(), std::nullopt));
  return std::move(decoded.text);
}

Result<std::vector<std::string>> open_doc_addresses(DocCallContext& ctx) {
  return with_open_doc(ctx.doc, [](store::CampaignDoc& doc) -> Result<std::vector<std::string>> {
    std::vector<std::string> out;
    // One address per email_key, in the order of each key's first valid row: rows 1 and 5 sharing
    // a key give one entry, placed by 1. Rows whose syntax_ok is not 1 are left out.
    auto st = TRY(store::db(doc.conn.prepare("SELECT email FROM recipients WHERE syntax_ok = 1 GROUP BY email_key ORDER BY MIN(id)")));
    for (;;) {
      auto row = TRY(store::db(st.step()));
      if (!row) break;
      out.push_back(st.text(0));
    }
    return out;
  });
}

Result<records::ListsEditReply> edit(DocCallContext& ctx, records::ListsEditArgs&& a, bool add) {
  const auto db = TRY(session_lists_db(ctx, a.account));
  const auto tracking = edit_tracking(ctx, a.tracking);
  // Gathered before the progress phase and the API access, so an unreadable file stops the edit
  // before anything is sent.
  const auto addresses = TRY(edit_addresses(a));
  ListsPhase phase(add ? "add" : "remove");
  std::uint64_t count = 0;
  std::optional<std::string> backup;
  if (add) {
    auto api = TRY(require_api_access(ctx));
    count = TRY(blocklists::add_list_addresses(api, db, a.kind, tracking, addresses));
  } else {
    const auto backups = blocklists::backups_dir(ctx.work_dir);
    auto api = TRY(require_api_access(ctx));
    // A removal also takes a confirmation and a backup folder; for an addition the reply's backup
    // stays empty.
    auto removed = TRY(blocklists::remove_list_addresses(api, db, a.kind, tracking, addresses, a.confirm, backups));
    count = removed.count;
    backup = std::move(removed.backup);
  }
  auto status = TRY(blocklists::lists_status(db));
  return records::ListsEditReply{.count = count, .backup = std::move(backup), .status = std::move(status)};
}

}  // namespace

Result<fs::path> session_lists_db(const DocCallContext& ctx, const std::string& account) {
  if (!ctx.lists_account) return std::unexpected(cmd_error("Accès à l'API non configuré."));
  // A page left from another session names its own account: it must neither read nor change the
  // lists of the one signed in now, nor fill a cache of its own with them.
  if (!account.empty() && account != *ctx.lists_account)
    return std::unexpected(cmd_error("Ces listes sont celles d'un autre compte que celui connecté : reconnectez-vous."));
  // Built from the session's account and not from the argument, which may be empty: a page that
  // names no account gets the cache of the signed-in one.
  return blocklists::account_lists_db_path(ctx.work_dir, *ctx.lists_account);
}

Result<std::vector<std::string>> edit_addresses(const records::ListsEditArgs& a) {
  // The sources are not merged: a named file replaces the text, and either of them makes the
  // entries ignored.
  std::optional<std::string> text = a.text;
  if (given(a.file)) text = TRY(read_text_file(*a.file));
  if (text) return blocklists::parse_address_list(*text);
  std::vector<std::string> out;
  for (const auto& e : a.entries) {
    // Entries are trimmed but neither checked nor deduplicated here: " a ", " " and "a" give "a"
    // twice.
    std::string t(base::trim_unicode_space(e));
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

Result<std::vector<records::ListStatus>> lists_status(DocCallContext& ctx, ListsAccountArg&& a) {
  const auto db = TRY(session_lists_db(ctx, a.account));
  return blocklists::lists_status(db);
}

Result<records::ListsSyncReply> lists_sync(DocCallContext& ctx, records::ListsSyncArgs&& a) {
  const auto db = TRY(session_lists_db(ctx, a.account));
  ListsPhase phase("sync", a.progress);
  auto api = TRY(require_api_access(ctx));
  const bool done = TRY(blocklists::sync_account_lists(api, db, a.force));
  auto status = TRY(blocklists::lists_status(db));
  return records::ListsSyncReply{.done = done, .status = std::move(status)};
}

Result<records::RowsPage<records::ListEntry>> lists_page(DocCallContext& ctx, records::ListsPageArgs&& a) {
  const auto db = TRY(session_lists_db(ctx, a.account));
  return blocklists::lists_page(db, a.kind, given(a.tracking), a.search, a.offset, a.limit);
}

Result<std::vector<std::string>> lists_emails(DocCallContext& ctx, records::ListsEmailsArgs&& a) {
  const auto db = TRY(session_lists_db(ctx, a.account));
  return blocklists::lists_emails(db, a.kind, given(a.tracking), a.search);
}

Result<records::ListsEditReply> lists_add(DocCallContext& ctx, records::ListsEditArgs&& a) {
  return edit(ctx, std::move(a), true);
}

Result<records::ListsEditReply> lists_remove(DocCallContext& ctx, records::ListsEditArgs&& a) {
  return edit(ctx, std::move(a), false);
}

Result<records::ListsExportReply> lists_export(DocCallContext& ctx, records::ListsExportArgs&& a) {
  ListsPhase phase("export");
  const auto db = TRY(session_lists_db(ctx, a.account));
  auto entries = TRY(blocklists::read_list_entries(db, a.kind, given(a.tracking)));
  auto content = TRY(blocklists::write_list_export(a.kind, entries));
  {
    std::ofstream out(fs::u8path(a.path), std::ios::binary | std::ios::trunc);
    if (out) out.write(content.data(), std::streamsize(content.size()));
    // Closing before the test makes a failed final flush count as a write error, for instance on a
    // full disk.
    out.close();
    if (!out)
      return std::unexpected(cmd_error("Écriture de « {f} » impossible : {e}",
                                       {{"f", a.path}, {"e", i18n::system_error_text(errno)}}));
  }
  return records::ListsExportReply{entries.size(), a.path};
}

Result<records::ChecksStatus> lists_check(DocCallContext& ctx, ListsAccountArg&& a) {
  const auto db = TRY(session_lists_db(ctx, a.account));
  // Copied out of the campaign first, so that the campaign is not held while the service answers.
  auto addresses = TRY(open_doc_addresses(ctx));
  auto api = TRY(require_api_access(ctx));
  return blocklists::check_addresses(api, db, addresses, sending::check_limit);
}

Result<records::BlocksRefreshReply> blocks_refresh(DocCallContext& ctx, ListsAccountArg&& a) {
  const auto db = TRY(session_lists_db(ctx, a.account));
  return with_open_doc(ctx.doc, [&](store::CampaignDoc& doc) -> Result<records::BlocksRefreshReply> {
    auto tracking = TRY(sending::read_tracking_setting(doc));
    auto keys = TRY(blocklists::load_block_keys(db, tracking ? std::optional(tracking->accountId) : std::nullopt));
    std::int64_t changed = 0;
    // Without loaded keys the recipients' recorded reasons stay as they are and changed is 0; they
    // are not cleared.
    if (keys) changed = TRY(store::refresh_block_reasons(doc, blocklists::store_verdict(*keys)));
    auto info = TRY(refreshed_info(doc));
    return records::BlocksRefreshReply{.info = std::move(info), .changed = changed};
  });
}

}  // namespace ruvarivedo::bodies
