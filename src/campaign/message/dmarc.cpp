/*
 * Finds the DMARC policy of a domain with one TXT question sent through c-ares. The lookup opens a
 * channel, asks, and waits in rounds until the callback has run or the deadline has passed. The
 * callback turns the answer into joined record texts, from which the policy is then read. The
 * question's state lives on the caller's stack and must stay valid as long as the channel exists.
 */
#include "campaign/message/dmarc.hpp"

#include <ares.h>
#include <arpa/nameser.h>

#include <algorithm>
#include <cctype>

#include "base/ascii_case.hpp"
#include "base/unicode_text.hpp"

namespace ruvarivedo::message {
namespace {

using DmarcClock = std::chrono::steady_clock;

std::string_view dmarc_trim(std::string_view s) {
  constexpr std::string_view space = " \t\n\r\f\v";
  auto first = s.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

struct DmarcQuestion {
  bool done = false;
  std::vector<std::string> texts;
};

// c-ares also calls this for errors and cancelled questions. Those set `done` and leave `texts`
// empty, which dmarc_policy turns into none. The answer is parsed here because its buffer belongs
// to c-ares.
void dmarc_answered(void* arg, int status, int, unsigned char* abuf, int alen) {
  auto* p = static_cast<DmarcQuestion*>(arg);
  p->done = true;
  if (status == ARES_SUCCESS) p->texts = txt_records_with_version(abuf, alen);
}

}  // namespace

std::vector<std::string> txt_records_with_version(const unsigned char* answer, int length) {
  std::vector<std::string> out;
  ares_txt_ext* txt = nullptr;
  if (ares_parse_txt_reply_ext(answer, length, &txt) != ARES_SUCCESS) return out;
  std::vector<std::string> records;
  for (auto* r = txt; r; r = r->next) {
    // A long TXT record arrives as several strings; record_start marks the first of each record,
    // and the others are appended to it. The empty test guarantees that back() exists.
    if (r->record_start || records.empty()) records.emplace_back();
    records.back().append(reinterpret_cast<const char*>(r->txt), r->length);
  }
  ares_free_data(txt);
  for (auto& bytes : records) {
    // Decoding waits until the strings are joined, so a character split between two of them is not
    // replaced as invalid.
    std::string text = base::utf8_lossy(bytes);
    // "V = DMARC1" is a version tag too: spaces around the sign do not hide it.
    std::string head;
    for (char c : dmarc_trim(text))
      if (c != ' ' && head.size() < 2) head += c;
    if (head == "v=" || head == "V=") out.push_back(std::move(text));
  }
  return out;
}

std::optional<std::string> dmarc_policy(const std::vector<std::string>& versioned) {
  const std::string* record = nullptr;
  for (const auto& text : versioned) {
    std::string squeezed;
    for (char c : text)
      if (c != ' ') squeezed += c;
    if (!base::lower_ascii(squeezed).starts_with("v=dmarc1")) continue;
    if (record) return std::nullopt;  // two competing DMARC records: neither is in force
    record = &text;
  }
  if (!record) return std::nullopt;
  std::string_view rest = *record;
  while (true) {
    auto end = rest.find(';');
    std::string_view part = dmarc_trim(rest.substr(0, end));
    if (auto eq = part.find('='); eq != std::string_view::npos) {
      std::string_view key = dmarc_trim(part.substr(0, eq));
      // Keys are compared whole, so "sp" is not taken for "p": "v=DMARC1; sp=none; p=Reject" gives
      // "reject".
      if (key == "p" || key == "P") return base::lower_ascii(dmarc_trim(part.substr(eq + 1)));
    }
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end + 1);
  }
}

std::optional<std::string> lookup_dmarc_blocking(std::string_view domain, const platform::ResolverSettings& where,
                                                 std::chrono::milliseconds limit) {
  const auto deadline = DmarcClock::now() + limit;

  DmarcQuestion pending;  // outlives the channel, whose destruction still calls back
  platform::AresChannel channel;
  if (platform::open_ares_channel(channel, where) != ARES_SUCCESS) return std::nullopt;
  // The final dot marks the name as complete, leaving no room for a search suffix.
  const std::string name = "_dmarc." + std::string(domain) + ".";
  ares_query(channel.ch, name.c_str(), ns_c_in, ns_t_txt, &dmarc_answered, &pending);
  while (!pending.done) {
    // Rounding down to whole milliseconds means that less than one left ends the loop, so a round
    // is not started with a wait of zero.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - DmarcClock::now());
    if (left.count() <= 0) break;
    platform::ares_wait_round(channel.ch, left);
  }
  if (!pending.done) return std::nullopt;  // the channel's destruction cancels the question
  return dmarc_policy(pending.texts);
}

}  // namespace ruvarivedo::message
