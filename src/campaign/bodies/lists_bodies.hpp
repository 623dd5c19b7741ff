#pragma once
// The account blocklists' sub-commands: every one but the progress poll first resolves the
// signed-in account's cache; the edits gather their addresses from a file, a text or a list,
// and answer with the lists' fresh status.
#include <filesystem>
#include <string>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/bodies/doc_call_context.hpp"
#include "campaign/records/blocklist_records.hpp"
#include "campaign/records/grid_records.hpp"

namespace ruvarivedo::bodies {

using records::ListsAccountArg;

Result<std::vector<records::ListStatus>> lists_status(DocCallContext& ctx, ListsAccountArg&& a);
Result<records::ListsSyncReply> lists_sync(DocCallContext& ctx, records::ListsSyncArgs&& a);
Result<records::RowsPage<records::ListEntry>> lists_page(DocCallContext& ctx, records::ListsPageArgs&& a);
Result<std::vector<std::string>> lists_emails(DocCallContext& ctx, records::ListsEmailsArgs&& a);
Result<records::ListsEditReply> lists_add(DocCallContext& ctx, records::ListsEditArgs&& a);
Result<records::ListsEditReply> lists_remove(DocCallContext& ctx, records::ListsEditArgs&& a);
Result<records::ListsExportReply> lists_export(DocCallContext& ctx, records::ListsExportArgs&& a);
Result<records::ChecksStatus> lists_check(DocCallContext& ctx, ListsAccountArg&& a);
Result<records::BlocksRefreshReply> blocks_refresh(DocCallContext& ctx, ListsAccountArg&& a);

// The cache of the signed-in account; `account` (what the page names) must be that account.
// "Accès à l'API non configuré." while nobody is signed in.
Result<std::filesystem::path> session_lists_db(const DocCallContext& ctx, const std::string& account);

// The addresses of an edit: the file's text, else `text` (its distinct valid addresses), else
// `entries` trimmed, empty ones dropped.
Result<std::vector<std::string>> edit_addresses(const records::ListsEditArgs& a);

}  // namespace ruvarivedo::bodies
