// The reply of a real sending carries the campaign as it is once the sending is recorded: its send
// state and its state counts (read while the save after the sending writes the file) are the ones
// the send page and the list ask for next, the file saved holds the results, and a change the
// window makes after the loop and before the reply is in the reply.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include <httplib.h>

#include "campaign/bodies/sandbox_fixture.hpp"
#include "campaign/bodies/send_bodies.hpp"
#include "campaign/store/sqlite/sqlite.hpp"

namespace ruvarivedo::sending {
namespace {

using json = nlohmann::json;

struct ReplyOfASending : testing::SandboxBodiesFixture {
  void prepare() override {
    session->validate_sender("demo@rovure.example");
    std::filesystem::create_directories(file(""));
    ok("doc_new");
    // Valid rows, one address twice, one invalid: the selection counts each kind.
    insert({"a@x.fr", "b@x.fr", "c@x.fr", "d@x.fr", "A@x.fr", "pas-une-adresse", "e@x.fr"});
    ok("doc_save_as", {{"path", file("Offre.ruvarivedo").string()}});
    // The message set after the save: the sending saves the campaign first.
    ok("message_set", {{"message", {{"fromEmail", "demo@rovure.example"}, {"fromName", "D"}, {"replyTo", nullptr},
                                    {"subject", "S"}, {"html", "<p>x</p>"}}}});
  }
  std::multiset<std::string> received() {
    httplib::Client c("127.0.0.1", session->sandbox->port);
    auto r = c.Get("/sandbox/send-received");
    std::multiset<std::string> out;
    if (r && r->status == 200)
      for (const auto& e : json::parse(r->body)) out.insert(e["email"].get<std::string>());
    return out;
  }
  // How many results the saved file holds.
  std::int64_t saved_results() {
    auto conn = store::sqlite::Connection::open_read_only(file("Offre.ruvarivedo"));
    if (!conn) return -1;
    auto n = conn->query_int64("SELECT COUNT(*) FROM sending_recipients");
    return n && *n ? **n : -1;
  }
};

TEST_F(ReplyOfASending, TheReplyHoldsTheSendStateThePageAsksNextAndTheSavedFileTheResults) {
  for (const bool save : {true, false}) {
    SCOPED_TRACE(save ? "saved on sending" : "not saved on sending");
    ok("options_set", {{"options", {{"autoSaveOnSend", save}}}});
    // A second round has a new row to send, and the first round's results to count.
    if (!save) insert({"f@x.fr"});
    const json sent = ok("send_campaign", {{"mode", "real"}});
    ASSERT_TRUE(sent.is_object()) << sent.dump();
    EXPECT_EQ(sent["result"]["saveError"], nullptr);
    EXPECT_EQ(sent["send"], ok("send_state")) << "the reply's send state is the campaign's";
    EXPECT_EQ(sent["send"]["selection"]["selected"], 0);
    EXPECT_EQ(sent["send"]["selection"]["alreadySent"], save ? 5 : 6);
    EXPECT_EQ(sent["info"]["dirty"], !save);
    EXPECT_EQ(sent["info"]["counts"], ok("doc_info")["counts"]) << "the reply's state counts are the campaign's";
    EXPECT_EQ(saved_results(), 5) << "the file saved holds the first sending's results, and only those";
  }
  EXPECT_EQ(received(), (std::multiset<std::string>{"a@x.fr", "b@x.fr", "c@x.fr", "d@x.fr", "e@x.fr", "f@x.fr"}));
}

TEST_F(ReplyOfASending, ARowAddedOnceTheLoopIsOverIsInTheReply) {
  ok("options_set", {{"options", {{"autoSaveOnSend", true}}}});
  SendArg arg;
  arg.mode = SendMode::real;
  SendControl control{[](const std::function<void(records::SendProgress&)>&) {}, [] { return false; }};
  // The loop is over, the reply not yet made: the window adds a row meanwhile.
  auto end = [own = ctx] {
    auto added = run_apart(own, "rows_insert", {{"rows", json::array({{{"email", "tard@x.fr"}}})}, {"source", nullptr}});
    EXPECT_TRUE(added) << added.error().message;
  };
  auto reply = bodies::send_with_control(ctx, std::move(arg), control, [](bool) {}, end);
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->result.ok, 5u);
  EXPECT_EQ(reply->send.selection.selected, 1u) << "the row added after the loop is not in the reply";
  EXPECT_EQ(json(reply->send), ok("send_state"));
  EXPECT_EQ(json(reply->info.counts), ok("doc_info")["counts"]) << "the row added after the loop is not counted";
  EXPECT_EQ(reply->info.counts.total, 8);
}

}  // namespace
}  // namespace ruvarivedo::sending
