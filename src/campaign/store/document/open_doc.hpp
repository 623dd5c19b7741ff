#pragma once
// Opening a campaign database: the connection readied with our SQL functions, the states' watch,
// the undo triggers and the grid view, so that the document is ready for every edit.
#include <filesystem>
#include <string>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/sqlite/sqlite.hpp"

namespace ruvarivedo::store {

// Opens (creating when absent) and migrates a working copy, then readies it. Without
// `read_view`, the view's rows are left for the caller to read (refresh_view_ids).
Result<CampaignDoc> open_campaign_db(const std::filesystem::path& work_path, bool read_view = true);
// A new campaign database at the path (an existing file there is replaced), with these user columns.
Result<CampaignDoc> create_campaign_db(const std::filesystem::path& work_path, const std::vector<std::string>& labels);
// cor_fold, the recipients column check, the view read from the `grid` setting, the clean point.
Result<CampaignDoc> prepare_campaign_connection(sqlite::Connection conn, bool read_view = true);

}  // namespace ruvarivedo::store
