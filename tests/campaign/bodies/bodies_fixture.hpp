#pragma once
// A doc_call context over a fresh temporary home, and a caller that runs sub-commands the way
// doc_call does (through the front).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "campaign/commands/doc_call.hpp"
#include "campaign/store/file/doc.hpp"
#include "support/temp_home.hpp"

namespace ruvarivedo::testing {

struct BodiesFixture : ::testing::Test {
  TempHome home;
  commands::DocCallContext ctx{home.root / "data" / "work", home.root / "config" / "recents.json", std::nullopt,
                               std::make_shared<commands::DocSlot>()};

  Result<nlohmann::json> run(std::string_view cmd, nlohmann::json args = nlohmann::json::object()) {
    return commands::run_doc_command(ctx, cmd, std::move(args));
  }
  // A call made on another thread while this one goes on calling: with a context of its own, as
  // each of the window's calls has (a call writes what it asks of the document lock into its
  // context). Copy the context before the thread starts.
  static Result<nlohmann::json> run_apart(commands::DocCallContext own, std::string_view cmd, nlohmann::json args) {
    return commands::run_doc_command(own, cmd, std::move(args));
  }
  // The reply of a call that must succeed.
  nlohmann::json ok(std::string_view cmd, nlohmann::json args = nlohmann::json::object()) {
    auto r = run(cmd, std::move(args));
    EXPECT_TRUE(r.has_value()) << cmd << ": " << (r ? "" : r.error().message);
    return r ? *r : nlohmann::json();
  }
  // The message of a call that must fail.
  std::string error(std::string_view cmd, nlohmann::json args = nlohmann::json::object()) {
    auto r = run(cmd, std::move(args));
    EXPECT_FALSE(r.has_value()) << cmd << " answered " << (r ? r->dump() : "");
    return r ? std::string() : r.error().message;
  }
  std::filesystem::path file(const std::string& name) const { return home.root / "home" / name; }
  store::CampaignDoc& open_doc() { return *ctx.doc->doc; }

  // Inserts rows with these addresses; answers their ids.
  std::vector<std::int64_t> insert(const std::vector<std::string>& emails) {
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& e : emails) rows.push_back({{"email", e}});
    auto r = ok("rows_insert", {{"rows", rows}, {"source", nullptr}});
    return r.value("ids", std::vector<std::int64_t>{});
  }
  // What a crash leaves of the open campaign: its working copy and sidecar, no instance holding
  // them. The copy's id.
  std::string crash_open_campaign() {
    auto doc = std::move(ctx.doc->doc);
    doc->conn.close();
    doc->work_info_file.close();
    std::string id = doc->work_path.stem().string();
    doc->work_path.clear();  // nothing of the copy is deleted
    return id;
  }
};

}  // namespace ruvarivedo::testing
