#include "campaign/sending/sent_here.hpp"

#include <algorithm>
#include <fstream>

#include <nlohmann/json.hpp>

#include "campaign/store/file/settings_and_message.hpp"
#include "platform/private_files.hpp"

namespace ruvarivedo::sending {
namespace {

std::filesystem::path journal_of(const store::CampaignDoc& doc) { return doc.work_path.parent_path() / "sent-here.jsonl"; }

std::string identity_of(store::CampaignDoc& doc) { return store::file_uuid(doc.conn).value_or(std::nullopt).value_or(""); }

}  // namespace

void note_sent_here(store::CampaignDoc& doc, std::string_view service_id) {
  const std::string identity = identity_of(doc);
  if (identity.empty() || service_id.empty() || doc.work_path.empty()) return;
  // One short line in one write: two instances appending at once do not mix their lines.
  const std::string line = nlohmann::json{{"id", service_id}, {"campaign", identity}}.dump() + "\n";
  // It names the campaigns sent from here: the user's alone, like the working copies beside it.
  const auto journal = journal_of(doc);
  if (platform::prepare_private_file(journal)) return;
  std::ofstream out(journal, std::ios::app | std::ios::binary);
  out.write(line.data(), std::streamsize(line.size()));
}

std::vector<std::string> sent_here_by_others(store::CampaignDoc& doc) {
  std::vector<std::string> mine, others;
  const std::string identity = identity_of(doc);
  if (doc.work_path.empty()) return others;
  std::ifstream in(journal_of(doc), std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    auto e = nlohmann::json::parse(line, nullptr, false);
    if (!e.is_object() || !e.contains("id") || !e["id"].is_string() || !e.contains("campaign") || !e["campaign"].is_string())
      continue;  // a line cut by a stop
    (e["campaign"] == identity ? mine : others).push_back(e["id"].get<std::string>());
  }
  // An id this campaign made too (a copy of it became another campaign since) stays its own.
  std::erase_if(others, [&](const std::string& id) { return std::find(mine.begin(), mine.end(), id) != mine.end(); });
  return others;
}

}  // namespace ruvarivedo::sending
