/*
 * Moves whole campaigns between the Cloud and a document, naming each phase to the progress record
 * on the way. Both directions resolve the account and folder and list that folder before any
 * campaign bytes travel. An upload compares the listing with the document's own Cloud reference,
 * prepares the bytes, compares again, sends, and marks the document saved only once the reported
 * size matches. The other saves go through that same upload.
 */
#include "campaign/cloud/transfers.hpp"

#include "account/api_client.hpp"
#include "base/try.hpp"
#include "campaign/cloud/cloud_space.hpp"
#include "campaign/cloud/transfer_progress.hpp"
#include "campaign/store/document/work_copy.hpp"
#include "i18n/text.hpp"
#include "options/log.hpp"

namespace ruvarivedo::cloud {
namespace {

// Folders are passed over, so one called like the campaign never counts as a copy; names must
// match exactly, case included.
std::optional<CloudEntry> existing_copy(const std::vector<CloudEntry>& entries, const std::string& name) {
  for (const auto& e : entries)
    if (e.kind != "dir" && e.name == name) return e;
  return std::nullopt;
}

// What stops a save without `overwrite`: at the document's own place, a copy that is not the one
// last seen from here; elsewhere, any file of that name.
UploadOutcome conflict_with(const store::CampaignDoc& doc, const std::optional<CloudEntry>& existing,
                            const CloudRef& target) {
  if (!existing) return std::nullopt;
  const bool own_place = doc.cloud && doc.cloud->account == target.account && doc.cloud->folder == target.folder &&
                         doc.cloud->name == target.name;
  if (!own_place) return CloudConflict{"exists", *existing};
  // Size and time must both match: a copy still of 2000 bytes but with another modified value is a
  // "changed" conflict.
  if (existing->size == doc.cloud->size && existing->modified == doc.cloud->modified) return std::nullopt;
  return CloudConflict{"changed", *existing};
}

void progress_callback(std::uint64_t done, std::uint64_t total) { update_transfer_progress(done, total); }

}  // namespace

Result<void> check_upload_size(std::uint64_t bytes) {
  // Exactly 103809024 bytes still pass; one byte more gives (103809025 + 1048575) / 1048576 = 100,
  // shown against a maximum of 99.
  if (bytes <= upload_limit) return {};
  // The figures say what the limit really is, and a campaign just over it never reads as 99.
  const std::uint64_t mib = (bytes + 1048575) / 1048576;
  return std::unexpected(cmd_error(
      "Cette campagne pèse {size} Mo : le Cloud n'en accepte que {max} au plus. Enregistrez-la sur l'ordinateur.",
      {{"size", std::to_string(mib)}, {"max", std::to_string(upload_limit / 1048576)}}));
}

Result<store::CampaignDoc> cloud_download_campaign(const account::ApiAccess& api, const std::filesystem::path& work_dir,
                                                   std::string_view path, std::string_view name,
                                                   const LegacyConverter& convert_legacy) {
  // Clears the record on every way out, the early returns inside TRY included; later begin calls
  // only switch the phase and put the counts back to zero.
  TransferScope scope("check");
  const std::string account = TRY(account::account_technical_id(api));
  const std::string folder = TRY(normalize_cloud_path(path));
  auto entries = TRY(cloud_list_campaigns(api, folder));
  auto entry = existing_copy(entries, std::string(name));
  if (!entry) return std::unexpected(cmd_error("Cette campagne n'est plus dans le Cloud (supprimée ou renommée ailleurs)."));
  if (entry->kind == "legacy" && !convert_legacy)
    return std::unexpected(
        cmd_error("Les campagnes de l'ancienne version ne s'ouvrent pas depuis le Cloud : téléchargez-la puis "
                  "importez-la."));
  begin_transfer_progress("download");
  auto bytes = account::api_download(api, "/cloud/campaign", {{"path", folder}, {"filename", entry->name}},
                                     progress_callback);
  if (!bytes) return std::unexpected(cloud_error_message(std::move(bytes.error())));
  begin_transfer_progress("open");
  if (entry->kind == "legacy") {
    auto doc = TRY(convert_legacy(std::string(bytes->begin(), bytes->end()), entry->name));
    // Only the last extension goes: "a.b.emailing" gives "a.b", while a name with no dot, or whose
    // only dot comes first, is kept whole.
    const auto dot = entry->name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? entry->name : entry->name.substr(0, dot);
    doc.suggested_cloud = store::new_cloud_ref(account, folder, stem + "." + std::string(store::campaign_extension));
    return doc;
  }
  return store::open_downloaded_campaign(work_dir, *bytes, make_cloud_ref(*entry, account));
}

Result<UploadOutcome> cloud_upload_campaign(const account::ApiAccess& api, store::CampaignDoc& doc,
                                            std::string_view path, std::string_view name, bool overwrite) {
  TransferScope scope("check");
  const std::string account = TRY(account::account_technical_id(api));
  const std::string folder = TRY(normalize_cloud_path(path));
  const std::string checked = TRY(store::check_cloud_name(name, store::campaign_extension, true));
  const CloudRef target = store::new_cloud_ref(account, folder, checked);
  auto entries = TRY(cloud_list_campaigns(api, folder));
  if (!overwrite)
    if (auto conflict = conflict_with(doc, existing_copy(entries, checked), target)) return conflict;

  begin_transfer_progress("prepare");
  std::string bytes = TRY(store::prepare_upload_copy(doc));
  TRY(check_upload_size(bytes.size()));
  // Taken now because bytes is moved into api_upload below, and the comparison after the sending
  // still needs its size.
  const std::uint64_t sent = bytes.size();
  // Making the copy takes a while: look once more right before replacing anything.
  if (!overwrite) {
    begin_transfer_progress("check");
    auto again = TRY(cloud_list_campaigns(api, folder));
    if (auto conflict = conflict_with(doc, existing_copy(again, checked), target)) return conflict;
  }

  begin_transfer_progress("upload");
  // The server is told to replace whatever the caller's overwrite says: the refusal is decided by
  // conflict_with alone, so both comparisons must stay ahead of this call.
  auto answer = account::api_upload(api, "/cloud/campaign", {{"path", folder}, {"overwrite", "true"}, {"filename", checked}},
                                    checked, std::move(bytes), progress_callback);
  if (!answer) return std::unexpected(cloud_error_message(std::move(answer.error())));

  begin_transfer_progress("check");
  auto entry = read_cloud_entry(*answer, folder);
  // An answer that does not read as an entry is not yet a failure: the file is first looked up by
  // name.
  if (!entry) {
    entry = TRY(find_cloud_campaign(api, folder, checked));
    if (!entry)
      return std::unexpected(cmd_error("La campagne a été envoyée, mais le Cloud ne la montre pas : vérifiez son contenu."));
  }
  if (entry->size != sent)
    return std::unexpected(cmd_error("La campagne n'a pas été reçue en entier par le Cloud : enregistrez de nouveau."));
  // Comes last, so a failed, missing or short upload returns before the document is marked as
  // saved.
  store::mark_saved_to_cloud(doc, make_cloud_ref(*entry, account));
  return UploadOutcome();
}

Result<UploadOutcome> cloud_save_current(const account::ApiAccess& api, store::CampaignDoc& doc, bool overwrite) {
  if (!doc.cloud) return std::unexpected(cmd_error("Cette campagne n'est pas dans le Cloud."));
  const std::string account = TRY(account::account_technical_id(api));
  // The upload writes to the signed-in account's space, so without this test the campaign would
  // land under the same folder and name in another account.
  if (account != doc.cloud->account)
    return std::unexpected(cmd_error("Cette campagne vient du Cloud d'un autre compte ({account}) : ouvrez ce compte pour "
                                     "l'y enregistrer, ou enregistrez-la ailleurs (Enregistrer sous).",
                                     {{"account", doc.cloud->account}}));
  // A copy, because the upload receives folder and name as views while it also changes doc; views
  // into doc.cloud would depend on that member staying as it is.
  const CloudRef place = *doc.cloud;
  return cloud_upload_campaign(api, doc, place.folder, place.name, overwrite);
}

void log_cloud_autosave(const account::ApiAccess& api, store::CampaignDoc& doc) {
  if (!doc.cloud) return;
  auto outcome = cloud_save_current(api, doc, false);
  // The outer test is for failure, the inner one for a conflict: only a result holding an empty
  // outcome means saved, and that is not logged.
  if (outcome && !*outcome) return;
  const std::string text =
      outcome ? "remplacée dans le Cloud (" + (*outcome)->kind + "), non écrasée" : outcome.error().message;
  options::log_line("enregistrement automatique dans le Cloud : " + text);
}

}  // namespace ruvarivedo::cloud
