// A sending holds its campaign from the start of its command, through the steps before its first
// post (the tracking account's question, the look on the service for this campaign's sendings):
// meanwhile the campaign is neither closed, replaced nor copied as a new one, a second sending is
// refused, the progress shows and a cancel is obeyed; once the command ends, for whatever reason,
// the campaign is free again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include <httplib.h>

#include "campaign/bodies/sandbox_fixture.hpp"
#include "support/waiting.hpp"

namespace ruvarivedo::sending {
namespace {

using json = nlohmann::json;

const std::string busy = "Un envoi est en cours : attendez qu'il se termine avant de fermer ou de changer de campagne.";

struct HeldBySending : testing::SandboxBodiesFixture {
  void prepare() override {
    session->validate_sender("demo@rovure.example");
    std::filesystem::create_directories(file(""));
    ok("doc_new");
    ok("doc_save_as", {{"path", file("Autre.ruvarivedo").string()}});
    ok("doc_new");
    ok("message_set", {{"message", {{"fromEmail", "demo@rovure.example"}, {"fromName", "D"}, {"replyTo", nullptr},
                                    {"subject", "S"}, {"html", "<p>x</p>"}}}});
    ok("doc_save_as", {{"path", file("Offre.ruvarivedo").string()}});
  }
  void control(const std::string& path, const json& body) {
    httplib::Client c("127.0.0.1", session->sandbox->port);
    auto r = c.Post(path, body.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 204) << path;
  }
  json sandbox_answer(const std::string& path) {
    httplib::Client c("127.0.0.1", session->sandbox->port);
    auto r = c.Get(path);
    return r && r->status == 200 ? json::parse(r->body) : json();
  }
  // Whether a request to a held path waits for its answer, within 60 s.
  bool request_held() {
    return ruvarivedo::testing::wait_until([&] { return sandbox_answer("/sandbox/holds").value("waiting", 0) > 0; },
                                           std::chrono::seconds(60), std::chrono::milliseconds(20));
  }
  // Each address the sandbox received, as many times as it received it.
  std::multiset<std::string> received() {
    std::multiset<std::string> out;
    for (const auto& e : sandbox_answer("/sandbox/send-received")) out.insert(e["email"].get<std::string>());
    return out;
  }
  // A real sending started on a thread, whose request to `path` waits until released.
  std::thread held_sending(const std::string& path, Result<json>& outcome) {
    control("/sandbox/holds", {{"path", path}});
    std::thread sender([&outcome, own = ctx] { outcome = run_apart(own, "send_campaign", {{"mode", "real"}}); });
    EXPECT_TRUE(request_held()) << "the sending never asked " << path;
    return sender;
  }
};

TEST_F(HeldBySending, FromItsFirstStepTheCampaignIsNeitherClosedNorReplacedNorSentTwice) {
  struct Attempt {
    const char* cmd;
    json args;
  };
  // What the window may send while a sending asks the service: leaving the campaign, for nothing,
  // for another file or for a new campaign made of it, and the same sending again.
  const std::vector<Attempt> attempts = {
      {"doc_close", json::object()},
      {"doc_new", json::object()},
      {"doc_open", {{"path", file("Autre.ruvarivedo").string()}}},
      {"doc_save_as", {{"path", file("Copie.ruvarivedo").string()}}},
      {"send_campaign", {{"mode", "real"}}},
  };
  std::multiset<std::string> expected;
  // The tracking account's question is the sending's first step; the look on the service is the
  // longest.
  for (const std::string path : {"/user", "/scheduled"}) {
    SCOPED_TRACE(path);
    const std::vector<std::string> rows = {"premier" + path.substr(1) + "@x.fr", "second" + path.substr(1) + "@x.fr"};
    insert(rows);
    expected.insert(rows.begin(), rows.end());
    Result<json> sent = std::unexpected(CmdError{"not run"});
    std::thread sender = held_sending(path, sent);
    auto progress = ok("send_progress");
    EXPECT_TRUE(progress.is_object() && progress["phase"] == "prepare") << progress.dump();
    for (const auto& a : attempts) EXPECT_EQ(error(a.cmd, a.args), busy) << a.cmd;
    control("/sandbox/holds/release", json::object());
    sender.join();
    ASSERT_TRUE(sent) << sent.error().message;
    EXPECT_EQ((*sent)["result"]["ok"], 2);
    EXPECT_EQ(ok("send_progress"), json()) << "no sending runs once it has answered";
  }
  EXPECT_EQ(received(), expected) << "each recipient reached once, none left out";
  EXPECT_EQ(ok("doc_info")["fileName"], "Offre.ruvarivedo");
  ok("doc_close");
}

TEST_F(HeldBySending, ACancelBeforeTheFirstPostIsObeyedAndAFailedStepLetsTheCampaignGo) {
  insert({"a@x.fr", "b@x.fr"});
  Result<json> sent = std::unexpected(CmdError{"not run"});
  std::thread sender = held_sending("/scheduled", sent);
  EXPECT_EQ(ok("send_cancel"), true);
  control("/sandbox/holds/release", json::object());
  sender.join();
  ASSERT_FALSE(sent) << sent->dump();
  EXPECT_EQ(sent.error().message, "Envoi interrompu à votre demande : aucun destinataire n'a été contacté.");
  EXPECT_TRUE(received().empty());

  // A sending that fails at its first step leaves nothing held: the window may leave the campaign.
  control("/sandbox/refusals", {{"path", "/user"}, {"status", 503}, {"body", nullptr}});
  EXPECT_NE(error("send_campaign", {{"mode", "real"}}), "");
  EXPECT_EQ(ok("send_progress"), json());
  ok("doc_close");
  EXPECT_TRUE(received().empty());
}

}  // namespace
}  // namespace ruvarivedo::sending
