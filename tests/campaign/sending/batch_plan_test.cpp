// The batch plan as the send page, the checklist and the preparation share it.
#include <gtest/gtest.h>

#include "campaign/sending/batch_plan.hpp"

namespace ruvarivedo::sending {
namespace {

// Fixed so that the 90-day limit falls on 2026-05-30T10:00:00+01:00 in every run.
const OffsetTime now = *parse_offset_time("2026-03-01T10:00:00+01:00");

// Returns an empty string when the plan is accepted, so a case that expects a message then fails
// on the comparison.
std::string refusal(const Batches& b, std::uint64_t total, std::optional<std::string> start = std::nullopt) {
  auto r = plan_batches(b, total, start, now);
  auto* text = std::get_if<std::string>(&r);
  return text ? *text : "";
}
std::vector<BatchSlot> slots(const Batches& b, std::uint64_t total, std::optional<std::string> start = std::nullopt) {
  auto r = plan_batches(b, total, start, now);
  auto* s = std::get_if<std::vector<BatchSlot>>(&r);
  // The streamed std::get runs only when the check fails, so an accepted plan never reaches it.
  EXPECT_TRUE(s) << std::get<std::string>(r);
  return s ? *s : std::vector<BatchSlot>{};
}

// Batches holds on/off, size, then spacing in minutes. 10001 recipients by 100 make 101 batches,
// one too many, while by 101 they make 100. 129601 minutes is one more than 90 days.
TEST(BatchPlan, Refusals) {
  struct Case {
    Batches b;
    std::uint64_t total;
    std::optional<std::string> start;
    // Compared exactly, including the non-breaking hyphens and narrow spaces written as escapes.
    std::string message;
  } cases[] = {
      {{false, 2000, 60}, 10, "demain", "Date d'envoi illisible."},
      {{true, 0, 60}, 2, std::nullopt, "Indiquez le nombre d'e\u2011mails par tranche."},
      {{true, 100, 60}, 10001, std::nullopt,
       "101 tranches de 100 : c'est au-delà de 100 tranches. Augmentez la taille des tranches (au moins 101)."},
      {{true, 1000, 129601}, 2000, std::nullopt,
       "Espacement trop grand : l'envoi ne peut pas être planifié à plus de 90 jours."},
      {{true, 1000, -1}, 2000, std::nullopt,
       "Espacez les tranches d'au moins 15 minutes (le temps de faire partir 1\u202f000 e\u2011mails)."},
      {{true, 5001, 15}, 10002, std::nullopt,
       "Espacez les tranches d'au moins 16 minutes (le temps de faire partir 5\u202f001 e\u2011mails)."},
      // The limit counts from now, not from the start; the date is written in the start's offset.
      {{true, 100, 2880}, 200, "2026-05-29T10:00:00+02:00",
       "La dernière tranche partirait le 31/05/2026 à 10:00 : l'envoi ne peut pas être planifié à plus de 90 jours. "
       "Réduisez l'espacement ou augmentez la taille des tranches."},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.b, c.total, c.start), c.message) << c.total;
}

TEST(BatchPlan, Slots) {
  // One batch: no spacing or date check.
  EXPECT_EQ(slots({true, 500, 1}, 500), (std::vector<BatchSlot>{{std::nullopt, 500}}));
  // With batches off, the zero size and spacing are not refused, and the start text comes back as
  // given.
  EXPECT_EQ(slots({false, 0, 0}, 7, "2026-03-02T09:30:00+01:00"),
            (std::vector<BatchSlot>{{"2026-03-02T09:30:00+01:00", 7}}));
  // A single recipient cannot be split, so even a negative size passes.
  EXPECT_EQ(slots({true, -3, 0}, 1), (std::vector<BatchSlot>{{std::nullopt, 1}}));
  // No start leaves the first slot undated; the second counts from now, 10:00 plus 60 minutes.
  EXPECT_EQ(slots({true, 500, 60}, 501),
            (std::vector<BatchSlot>{{std::nullopt, 500}, {"2026-03-01T11:00:00+01:00", 1}}));
  EXPECT_EQ(slots({true, 1000, 60}, 2500, "2026-03-02T08:30:00Z"),
            (std::vector<BatchSlot>{{"2026-03-02T08:30:00Z", 1000}, {"2026-03-02T09:30:00Z", 1000},
                                    {"2026-03-02T10:30:00Z", 500}}));
  // Exactly on the 90-day limit is accepted.
  EXPECT_EQ(slots({true, 100, 1440}, 200, "2026-05-29T10:00:00+01:00").size(), 2u);
  // The figures fit 3 minutes per 1000 e-mails, rounded up, with a floor of 15: 10000 gives 30.
  EXPECT_EQ(min_batch_interval(2000), 15);
  EXPECT_EQ(min_batch_interval(10000), 30);
  EXPECT_EQ(min_batch_interval(-5), 15);
}

TEST(BatchPlan, DatesKeepTheirOffset) {
  auto t = parse_offset_time("2025-03-05T15:07:00.25-04:30");
  ASSERT_TRUE(t);
  // The fraction of a second is dropped and the offset is kept, not converted to UTC.
  EXPECT_EQ(format_offset_time(*t), "2025-03-05T15:07:00-04:30");
  EXPECT_FALSE(parse_offset_time("2025-03-05T15:07:00"));
  // An impossible day is refused rather than rolled over into March.
  EXPECT_FALSE(parse_offset_time("2025-02-30T15:07:00Z"));
  EXPECT_TRUE(parse_offset_time("2025-03-05 15:07:00z"));
}

}  // namespace
}  // namespace ruvarivedo::sending
