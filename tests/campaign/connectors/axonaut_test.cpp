// The Axonaut connector against its stand-in in the sandbox, over HTTP: what its reading keeps
// and the page it reads are counted together against the reading's budget.
#include <gtest/gtest.h>

#include <string>

#include "campaign/connectors/axonaut.hpp"
#include "campaign/connectors/connector_stand_ins.hpp"

namespace ruvarivedo::connectors {
namespace {

using json = nlohmann::json;

// A page costs some three times its size while it is read, beside what the reading keeps: the
// reading stops before the page that would take it past its budget (128 MiB), not once what it
// keeps has passed the budget with a page being read beside it. Pages without end of 1,000
// companies without contacts whose ids are 30,000 characters long (29 MiB a page, its ids kept):
// two pages' ids and a third page read pass the budget, so the third is never parsed; the ids
// alone pass it only in the fifth page, with that page's text and values beside them.
TEST(AxonautService, APageIsCountedWithWhatTheReadingKeeps) {
  auto& s = testing::connector_stand_ins();
  const json company = {{"id", "{n}" + std::string(30000, 'i')}, {"name", "Société {n}"}, {"is_customer", true}};
  s.set("axonaut", {{"key", "ax-key"}},
        json::array({{{"status", 200}, {"repeat", true}, {"pageOf", {{"items", 1000}, {"item", company}}}}}));
  auto staged = axonaut_stage("ax-key", {.customers = true, .prospects = false, .suppliers = false});
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error(), "Axonaut renvoie une liste trop longue : lecture arrêtée.");
  EXPECT_EQ(s.requests("axonaut").size(), 3u) << "pages asked for";
}

}  // namespace
}  // namespace ruvarivedo::connectors
