// The Cloud sub-commands: browsing the account's Cloud space, managing its files and folders
// (the open campaign's Cloud place follows a rename or a move, the recent campaigns forget a
// deleted file), checking a name, and opening and saving campaigns there. transfer_progress is
// answered by the front.
#include "account/api_client.hpp"
#include "base/try.hpp"
#include "campaign/bodies/body_frame.hpp"
#include "campaign/bodies/cloud_bodies.hpp"
#include "campaign/cloud/cloud_space.hpp"
#include "campaign/commands/blocks.hpp"
#include "campaign/commands/sub_command.hpp"
#include "campaign/records/cloud_records.hpp"
#include "campaign/records/row_args.hpp"
#include "campaign/store/recents.hpp"
#include "campaign/store/work_copy.hpp"

namespace ruvarivedo::commands {
namespace {

using json = nlohmann::json;
using bodies::require_api_access;

json name_reply(std::string name) { return json{{"name", std::move(name)}}; }

// The steps every file and folder command shares: the access, the account, the folder.
struct CloudPlace {
  account::ApiAccess api;
  std::string account;
  std::string folder;
};
Result<CloudPlace> cloud_place(const DocCallContext& ctx, const std::string& path) {
  auto api = TRY(require_api_access(ctx));
  auto account = TRY(account::account_technical_id(api));
  auto folder = TRY(cloud::normalize_cloud_path(path));
  return CloudPlace{std::move(api), std::move(account), std::move(folder)};
}

Result<json> cloud_folders(DocCallContext& ctx) {
  auto api = TRY(require_api_access(ctx));
  return json(TRY(cloud::cloud_list_folders(api)));
}

Result<json> cloud_list(DocCallContext& ctx, records::PathArg&& a) {
  auto api = TRY(require_api_access(ctx));
  return json(TRY(cloud::cloud_list_campaigns(api, a.path)));
}

Result<json> cloud_space(DocCallContext& ctx) {
  auto api = TRY(require_api_access(ctx));
  return cloud::cloud_space(api);
}

Result<json> cloud_move(DocCallContext& ctx, records::CloudFileArgs&& a) {
  auto p = TRY(cloud_place(ctx, a.path));
  auto target = TRY(cloud::cloud_campaign_move(p.api, p.folder, a.name, a.target));
  bodies::with_open_cloud_ref(ctx.doc, [&](store::CloudRef& ref) {
    bodies::follow_cloud_move(ref, p.account, p.folder, a.name, target);
  });
  return name_reply(std::move(target));
}

Result<json> cloud_rename(DocCallContext& ctx, records::CloudFileArgs&& a) {
  auto p = TRY(cloud_place(ctx, a.path));
  auto renamed = TRY(cloud::cloud_campaign_rename(p.api, p.folder, a.name, a.newName));
  bodies::with_open_cloud_ref(ctx.doc, [&](store::CloudRef& ref) {
    bodies::follow_cloud_rename(ref, p.account, p.folder, a.name, renamed);
  });
  return name_reply(std::move(renamed));
}

Result<json> cloud_delete(DocCallContext& ctx, records::CloudFileArgs&& a) {
  auto p = TRY(cloud_place(ctx, a.path));
  TRY(cloud::cloud_campaign_delete(p.api, p.folder, a.name));
  // The open campaign keeps its place: saving it again puts the file back.
  store::recents_forget(ctx.recents_file, store::cloud_doc_key(store::new_cloud_ref(p.account, p.folder, a.name)));
  return name_reply(std::move(a.name));
}

Result<json> cloud_folder_create(DocCallContext& ctx, records::CloudFileArgs&& a) {
  auto p = TRY(cloud_place(ctx, a.path));
  return name_reply(TRY(cloud::cloud_folder_create(p.api, p.folder, a.name)));
}

Result<json> cloud_folder_rename(DocCallContext& ctx, records::CloudFileArgs&& a) {
  auto p = TRY(cloud_place(ctx, a.path));
  auto renamed = TRY(cloud::cloud_folder_rename(p.api, p.folder, a.name, a.newName));
  const std::string old_path = TRY(cloud::normalize_cloud_path(p.folder + "/" + a.name));
  const std::string new_path = TRY(cloud::normalize_cloud_path(p.folder + "/" + renamed));
  bodies::with_open_cloud_ref(ctx.doc, [&](store::CloudRef& ref) {
    bodies::follow_cloud_folder_rename(ref, p.account, old_path, new_path);
  });
  return name_reply(std::move(renamed));
}

Result<json> cloud_folder_delete(DocCallContext& ctx, records::CloudFileArgs&& a) {
  auto p = TRY(cloud_place(ctx, a.path));
  TRY(cloud::cloud_folder_delete(p.api, p.folder, a.name));
  return name_reply(std::move(a.name));
}

Result<json> name_check(DocCallContext&, records::NameCheckArgs&& a) {
  return name_reply(TRY(store::check_cloud_name(a.name, store::campaign_extension, a.cloud)));
}

}  // namespace

void add_cloud_blocks(Catalogue& c) {
  c.add<&cloud_folders>("cloud_folders");
  c.add<&cloud_list>("cloud_list");
  c.add<&cloud_space>("cloud_space");
  c.add<&cloud_move>("cloud_move");
  c.add<&cloud_rename>("cloud_rename");
  c.add<&cloud_delete>("cloud_delete");
  c.add<&cloud_folder_create>("cloud_folder_create");
  c.add<&cloud_folder_rename>("cloud_folder_rename");
  c.add<&cloud_folder_delete>("cloud_folder_delete");
  c.add<&name_check>("name_check");
  c.add<&bodies::doc_open_cloud>("doc_open_cloud", uses_api);
  c.add<&bodies::doc_save_cloud>("doc_save_cloud", uses_api | straight_through);
  c.add<&bodies::doc_save_as_cloud>("doc_save_as_cloud", uses_api | straight_through);
}

}  // namespace ruvarivedo::commands
