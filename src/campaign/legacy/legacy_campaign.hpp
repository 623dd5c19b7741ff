#pragma once
// One campaign of the previous product generation, as read from its package: what the
// conversion turns into a new campaign and the list import keeps the recipients of.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "campaign/legacy/legacy_table.hpp"

namespace ruvarivedo::legacy {

struct LegacyImage {
  std::string name;
  std::string bytes;
};

struct LegacyMailing {
  std::optional<std::int64_t> html_type;
  std::optional<std::string> from_email, from_name, reply_to, subject, html, xml;
  std::vector<LegacyImage> images;  // only those the editor design refers to
  std::int64_t images_left_out = 0;
};

struct LegacyRecipient {
  std::optional<std::int64_t> id;
  std::string email;
  std::vector<std::string> values;  // one per column of the campaign, untrimmed
  std::optional<std::int64_t> highlight_color;
  bool sent = false;
  bool blacklisted = false;
  bool npai = false;
  bool redlisted = false;
};

struct LegacyColor {
  std::int64_t code = 0;
  std::string label;
};

struct LegacySending {
  std::optional<std::int64_t> id;
  std::optional<std::string> sent_at, scheduled_at;
  bool test = false;
  std::int64_t mail_count = 0;
  std::optional<std::int64_t> sent_count;
  std::int64_t error_count = 0;
  std::optional<std::string> method;
  std::optional<std::int64_t> batch_id;
};

struct LegacySendingRecipient {
  std::int64_t sending_id = 0;
  std::optional<std::int64_t> recipient_id;
  std::string email;
  bool sent = false;
};

struct LegacyCampaign {
  std::vector<std::string> columns;
  std::vector<LegacyRecipient> recipients;
  LegacyMailing mailing;
  std::optional<std::string> guid;
  std::optional<std::string> tracking_uid;
  std::optional<nlohmann::json> filters;
  std::vector<LegacyColor> colors;
  std::vector<LegacyAttachment> attachments;
  std::vector<LegacyFunction> functions;
  std::vector<std::string> test_emails;
  std::vector<LegacySending> sending_log;
  std::vector<LegacySendingRecipient> sending_log_recipients;
  std::int64_t skipped_rows = 0;
};

}  // namespace ruvarivedo::legacy
