/*
 * Moves campaigns between the open document and the account's Cloud space, and manages the files
 * and folders there. Commands get the API access first, act on the Cloud, and touch local state
 * (the open campaign's CloudRef, the recent campaigns) once the Cloud has accepted, so a refusal
 * leaves that state as it was. A place is the triple of account, folder and name, with the folder
 * normalised so that places can be compared. An upload has three outcomes: an error, a conflict
 * handed back to the page, or success.
 */
#include "campaign/bodies/cloud_bodies.hpp"

#include "account/api_client.hpp"
#include "base/try.hpp"
#include "campaign/bodies/body_frame.hpp"
#include "campaign/bodies/document_bodies.hpp"
#include "campaign/cloud/cloud_space.hpp"
#include "campaign/cloud/transfers.hpp"
#include "campaign/store/document/recents.hpp"
#include "campaign/store/document/work_copy.hpp"
#include "campaign/bodies/legacy_bodies.hpp"
#include "campaign/legacy/legacy_import.hpp"
#include "campaign/store/file/schema.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::bodies {
namespace {

void remember_cloud_place(const DocCallContext& ctx, const std::optional<store::CloudRef>& place) {
  if (place) store::add_recent_cloud(ctx.recents_file, place->account, place->folder, place->name, store::now_rfc3339_utc());
}

records::CloudName name_reply(std::string name) { return records::CloudName{std::move(name)}; }

// The steps every file and folder command shares: the access, the account, the folder.
struct CloudPlace {
  account::ApiAccess api;
  std::string account;
  std::string folder;
};
// The access comes first because the account id is asked with it. The three parts are returned
// together, and the first failure ends the command before any change to the Cloud.
Result<CloudPlace> cloud_place(const DocCallContext& ctx, const std::string& path) {
  auto api = TRY(require_api_access(ctx));
  auto account = TRY(account::account_technical_id(api));
  auto folder = TRY(cloud::normalize_cloud_path(path));
  return CloudPlace{std::move(api), std::move(account), std::move(folder)};
}

}  // namespace

Result<records::DocOpenCloudReply> doc_open_cloud(DocCallContext& ctx, records::DocOpenCloudArgs&& a) {
  // Checked before the access and the download, so that a bad name fails at once; the checked name
  // itself is fetched again further down.
  if (a.newName) TRY(store::check_cloud_name(*a.newName, store::campaign_extension, true));
  const account::ApiAccess api = TRY(require_api_access(ctx));
  // A missing or empty account skips this test, and the access in use decides.
  if (a.account && !a.account->empty() && account_differs(api, *a.account))
    return std::unexpected(
        cmd_error("Cette campagne est dans le Cloud d'un autre compte : ouvrez ce compte pour la retrouver."));
  // As for a file on this computer: a recovery copy of this Cloud document is offered first.
  if (!a.older.value_or(false)) {
    // `older` set to true skips this offer and goes on to the download. Otherwise a copy found for
    // the same account, folder and name is returned in place of opening anything.
    const std::string account = TRY(account::account_technical_id(api));
    const std::string folder = TRY(cloud::normalize_cloud_path(a.path));
    if (auto copy = store::recovery_copy_of_cloud(ctx.work_dir, account, folder, a.name))
      return records::RecoveryOffer{recovery_copy_record(*copy)};
  }
  std::optional<records::LegacyReport> report;
  // Handed to the download, which calls it for a campaign in the older format. It leaves its
  // report in the variable above, so a filled `report` is how the rest of the function knows that
  // a conversion took place.
  const cloud::LegacyConverter convert = [&](std::string bytes, std::string_view name) -> Result<store::CampaignDoc> {
    auto imported = TRY(legacy::open_downloaded_legacy(ctx.work_dir, std::move(bytes), name, legacy_message_decoder()));
    report = std::move(imported.second);
    return std::move(imported.first);
  };
  auto info = TRY(replace_document(ctx.doc, [&]() -> Result<store::CampaignDoc> {
    auto doc = TRY(cloud::cloud_download_campaign(api, ctx.work_dir, a.path, a.name, convert));
    // The new name goes to the suggested place of a converted campaign; for a campaign opened
    // without conversion, newName has no effect beyond the check at the top.
    if (report && a.newName && doc.suggested_cloud)
      doc.suggested_cloud->name = TRY(store::check_cloud_name(*a.newName, store::campaign_extension, true));
    return doc;
  }));
  // A converted campaign is not added to the recent ones.
  if (!report) remember_cloud_place(ctx, info.cloud);
  return records::LegacyImportReply{std::move(info), std::move(report)};
}

Result<records::CloudSaveReply> doc_save_cloud(DocCallContext& ctx, records::DocSaveCloudArgs&& a) {
  const account::ApiAccess api = TRY(require_api_access(ctx));
  // The lock is held for the whole upload; transfer_progress answers meanwhile.
  return with_open_doc(ctx.doc, [&](store::CampaignDoc& doc) -> Result<records::CloudSaveReply> {
    // Both path and name are needed to choose a place; with just one of them the campaign goes to
    // its current place. An empty outcome means that the upload went through, a filled one is the
    // conflict, and the page gets fresh info in both cases.
    const cloud::UploadOutcome outcome = TRY(a.path && a.name ? cloud::cloud_upload_campaign(api, doc, *a.path, *a.name, a.overwrite)
                                                              : cloud::cloud_save_current(api, doc, a.overwrite));
    if (!outcome) remember_cloud_place(ctx, doc.cloud);
    auto info = TRY(refreshed_info(doc));
    return records::CloudSaveReply{std::move(info), outcome};
  });
}

Result<records::SaveAsCloudReply> doc_save_as_cloud(DocCallContext& ctx, records::DocSaveAsCloudArgs&& a) {
  const account::ApiAccess api = TRY(require_api_access(ctx));
  const std::string account = TRY(account::account_technical_id(api));
  const std::string folder = TRY(cloud::normalize_cloud_path(a.path));
  const std::string name = TRY(store::check_cloud_name(a.name, store::campaign_extension, true));
  const store::CloudRef target = store::new_cloud_ref(account, folder, name);

  struct Outcome {
    std::optional<records::CloudConflict> conflict;
    std::optional<store::CampaignDoc> new_campaign;
    bool cleared = false;
  };
  auto outcome = TRY(with_open_doc(ctx.doc, [&](store::CampaignDoc& doc) -> Result<Outcome> {
    // In place needs no file on this computer, and either no Cloud place yet or exactly the
    // target's account, folder and name. A campaign at folder A, name x, saved as A, name y,
    // therefore takes the copy branch.
    const bool in_place = !doc.path && (!doc.cloud || (doc.cloud->account == target.account &&
                                                       doc.cloud->folder == target.folder && doc.cloud->name == target.name));
    if (in_place) {
      auto conflict = TRY(cloud::cloud_upload_campaign(api, doc, folder, name, a.overwrite));
      return Outcome{std::move(conflict), std::nullopt, false};
    }
    if (sending_holds(doc)) return std::unexpected(sending_running_error());
    auto made = TRY(store::copy_as_new_campaign(doc, ctx.work_dir));
    auto uploaded = cloud::cloud_upload_campaign(api, made.doc, folder, name, a.overwrite);
    // `uploaded` is a Result around an optional conflict, so both an error and a conflict end
    // here. The new copy was not installed anywhere, and has to be closed before either return.
    if (!uploaded || *uploaded) {
      store::close_document(std::move(made.doc));
      if (!uploaded) return std::unexpected(uploaded.error());
      return Outcome{std::move(*uploaded), std::nullopt, false};
    }
    // The copy is carried out of the lambda and installed afterwards: `doc` refers to the open
    // campaign, which must not be replaced while it is in use here.
    return Outcome{std::nullopt, std::move(made.doc), made.cleared};
  }));
  if (outcome.conflict) return records::CloudConflictReply{std::move(*outcome.conflict)};
  // After a save in place there is no new campaign, and the info of the open one is read again,
  // now with its Cloud place.
  auto info = TRY(outcome.new_campaign ? install_document(ctx.doc, std::move(*outcome.new_campaign))
                                       : current_doc_info(ctx.doc));
  remember_cloud_place(ctx, info.cloud);
  return records::CloudSavedAs{std::move(info), outcome.cleared};
}

Result<std::vector<std::string>> cloud_folders(DocCallContext& ctx) {
  auto api = TRY(require_api_access(ctx));
  return cloud::cloud_list_folders(api);
}

Result<std::vector<records::CloudEntry>> cloud_list(DocCallContext& ctx, records::PathArg&& a) {
  auto api = TRY(require_api_access(ctx));
  return cloud::cloud_list_campaigns(api, a.path);
}

Result<records::ServerReply> cloud_space(DocCallContext& ctx) {
  auto api = TRY(require_api_access(ctx));
  return records::ServerReply{TRY(cloud::cloud_space(api))};
}

Result<records::CloudName> cloud_move(DocCallContext& ctx, records::CloudFileArgs&& a) {
  auto p = TRY(cloud_place(ctx, a.path));
  auto target = TRY(cloud::cloud_campaign_move(p.api, p.folder, a.name, a.target));
  // The open campaign follows with the name the Cloud returned, not the one asked for, and the
  // reply carries that same name.
  with_open_cloud_ref(ctx.doc, [&](store::CloudRef& ref) {
    follow_cloud_move(ref, p.account, p.folder, a.name, target);
  });
  return name_reply(std::move(target));
}

Result<records::CloudName> cloud_rename(DocCallContext& ctx, records::CloudFileArgs&& a) {
  auto p = TRY(cloud_place(ctx, a.path));
  auto renamed = TRY(cloud::cloud_campaign_rename(p.api, p.folder, a.name, a.newName));
  with_open_cloud_ref(ctx.doc, [&](store::CloudRef& ref) {
    follow_cloud_rename(ref, p.account, p.folder, a.name, renamed);
  });
  return name_reply(std::move(renamed));
}

Result<records::CloudName> cloud_delete(DocCallContext& ctx, records::CloudFileArgs&& a) {
  auto p = TRY(cloud_place(ctx, a.path));
  // The Cloud file goes first: if its deletion fails, the recent entry stays.
  TRY(cloud::cloud_campaign_delete(p.api, p.folder, a.name));
  // The open campaign keeps its place: saving it again puts the file back.
  store::recents_forget(ctx.recents_file, store::cloud_doc_key(store::new_cloud_ref(p.account, p.folder, a.name)));
  return name_reply(std::move(a.name));
}

Result<records::CloudName> cloud_folder_create(DocCallContext& ctx, records::CloudFileArgs&& a) {
  auto p = TRY(cloud_place(ctx, a.path));
  return name_reply(TRY(cloud::cloud_folder_create(p.api, p.folder, a.name)));
}

Result<records::CloudName> cloud_folder_rename(DocCallContext& ctx, records::CloudFileArgs&& a) {
  auto p = TRY(cloud_place(ctx, a.path));
  auto renamed = TRY(cloud::cloud_folder_rename(p.api, p.folder, a.name, a.newName));
  // Parent and name are joined and normalised again, so that both paths have the form in which
  // CloudRef folders are made. With parent A, renaming b to c gives A/b and A/c before
  // normalising.
  const std::string old_path = TRY(cloud::normalize_cloud_path(p.folder + "/" + a.name));
  const std::string new_path = TRY(cloud::normalize_cloud_path(p.folder + "/" + renamed));
  with_open_cloud_ref(ctx.doc, [&](store::CloudRef& ref) {
    follow_cloud_folder_rename(ref, p.account, old_path, new_path);
  });
  return name_reply(std::move(renamed));
}

Result<records::CloudName> cloud_folder_delete(DocCallContext& ctx, records::CloudFileArgs&& a) {
  auto p = TRY(cloud_place(ctx, a.path));
  TRY(cloud::cloud_folder_delete(p.api, p.folder, a.name));
  return name_reply(std::move(a.name));
}

// Needs neither an open document nor an API access; the name is returned as check_cloud_name gives
// it.
Result<records::CloudName> name_check(DocCallContext&, records::NameCheckArgs&& a) {
  return name_reply(TRY(store::check_cloud_name(a.name, store::campaign_extension, a.cloud)));
}

}  // namespace ruvarivedo::bodies
