/*
 * Compares a campaign file on disk with the open document, in both directions, to tell which
 * sendings and sent marks one holds and the other lacks. unknown_on_disk uses the file's stamp to
 * decide whether to read the file at all, and its result feeds the refusal worded by
 * saved_elsewhere_error. In the other direction, note_sent_baseline records in the document what
 * its sendings had reached, and sent_unknown_to_file measures growth from there, while
 * file_holds_sent asks the file itself. Failures reading the file give a plain answer; failures in
 * the document's own database are returned as errors.
 */
#include "campaign/store/file/saved_elsewhere.hpp"

#include <sys/stat.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "campaign/store/file/db_result.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::store {
namespace fs = std::filesystem;

// Device and inode change when a save replaces the file by renaming another over it; size and
// modification time in nanoseconds change when it is written in place. stat follows symbolic
// links, so the stamp is that of the file a link leads to.
std::optional<FileStamp> file_stamp_of(const fs::path& file) {
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileStamp{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::int64_t(st.st_size),
                   std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

namespace {

// A sending of the file is known when the document holds the same server sending, or the same
// row (local id, kind, name and request time: both instances number their rows from the same
// file) that no server id tells apart.
Result<std::int64_t> unknown_sendings(CampaignDoc& doc, sqlite::Connection& disk) {
  // Test sendings are left out: losing one makes no real recipient receive a message twice.
  auto rows = disk.prepare(
      "SELECT id, kind, campaign_name, requested_at, api_sending_id FROM sendings WHERE kind IN ('real', 'legacy')");
  if (!rows) return 0;  // not a campaign file we can read: nothing of it to keep
  // ?5 is the server id of the file's row, or NULL. With a file row (7, 'real', 'Mai', T, 'A'), a
  // document row holding id 'A' matches by the first test, and row 7 with the same name and time
  // but no server id matches by the second. Row 7 holding 'B' does not match, since two different
  // ids mean two sendings.
  auto known = TRY(db(doc.conn.prepare(
      "SELECT EXISTS (SELECT 1 FROM sendings WHERE (?5 IS NOT NULL AND api_sending_id = ?5) OR (id = ?1 AND kind = ?2 "
      "AND campaign_name = ?3 AND requested_at = ?4 AND (?5 IS NULL OR api_sending_id IS NULL OR api_sending_id = ?5)))")));
  std::int64_t n = 0;
  for (auto row = rows->step(); row && *row; row = rows->step()) {
    // One prepared statement serves the whole loop, and SQLite refuses new bindings on a statement
    // that has been stepped until it is reset.
    known.reset();
    known.bind_all(rows->int64(0), rows->text(1), rows->text(2), rows->text(3), rows->opt_text(4));
    if (!TRY(db(known.step())) || known.int64(0) == 0) ++n;
  }
  return n;
}

// The tokens cross from one database to the other as a single JSON parameter, which json_each
// turns back into rows, so neither database has to be attached to the other.
Result<std::int64_t> unknown_marks(CampaignDoc& doc, sqlite::Connection& disk) {
  auto rows = disk.prepare("SELECT token FROM recipients WHERE sent_marked_at IS NOT NULL");
  // A file from before migration step 5 has no sent_marked_at column: the prepare fails and the
  // file counts as holding no marks.
  if (!rows) return 0;
  nlohmann::json tokens = nlohmann::json::array();
  for (auto row = rows->step(); row && *row; row = rows->step()) tokens.push_back(rows->text(0));
  if (tokens.empty()) return 0;
  // A token counts when the document has no such recipient as well as when it has the recipient
  // unmarked. If the file marks d1 and d2 and the document marks only d1, the result is 1.
  auto n = TRY(db(doc.conn.query_int64(
      "SELECT COUNT(*) FROM json_each(?1) j WHERE NOT EXISTS (SELECT 1 FROM recipients r WHERE r.token = j.value AND "
      "r.sent_marked_at IS NOT NULL)",
      tokens.dump())));
  return n.value_or(0);
}

// A new campaign saved from another keeps none of its source's identity; an unreadable one is none.
std::optional<std::string> campaign_identity(sqlite::Connection& conn) { return file_uuid(conn).value_or(std::nullopt); }

}  // namespace

Result<UnknownOnDisk> unknown_on_disk(CampaignDoc& doc, const fs::path& file) {
  auto stamp = file_stamp_of(file);
  // A missing file has nothing to lose, and an equal stamp means the document already knows the
  // content. A document without a stamp goes on to read the file.
  if (!stamp || (doc.file_stamp && *doc.file_stamp == *stamp)) return UnknownOnDisk{};
  auto disk = sqlite::Connection::open_read_only(file);
  if (!disk) return UnknownOnDisk{};
  UnknownOnDisk out;
  out.sendings = TRY(unknown_sendings(doc, *disk));
  out.marks = TRY(unknown_marks(doc, *disk));
  // Another instance saved another campaign under this name: its edits are not ours to overwrite.
  if (auto theirs = campaign_identity(*disk)) out.other_campaign = theirs != campaign_identity(doc.conn);
  return out;
}

namespace {
// A sending without a count yet is taken as 0, so its later count shows up as growth. The filter
// must stay the same as in sent_unknown_to_file, which looks these ids up.
constexpr std::string_view real_ok_sql =
    "SELECT id, COALESCE(nb_ok, 0) FROM sendings WHERE kind = 'real' AND status <> 'cancelled'";
}  // namespace

void note_sent_baseline(CampaignDoc& doc) {
  // Dropped before anything can fail, so that an early return never leaves an older baseline in
  // place.
  doc.sent_baseline.reset();
  SentBaseline base;
  // UTC with milliseconds, as text: sent_unknown_to_file compares it as a string with
  // sent_marked_at.
  auto at = doc.conn.query_text("SELECT strftime('%Y-%m-%dT%H:%M:%fZ', 'now')");
  auto rows = doc.conn.prepare(real_ok_sql);
  if (!at || !*at || !rows) return;
  base.at = **at;
  for (auto row = rows->step(); row && *row; row = rows->step()) base.ok[rows->int64(0)] = rows->int64(1);
  doc.sent_baseline = std::move(base);
}

// Walks the document's sendings and looks each up in the file, then does the same for the marks,
// stopping at the first thing the file lacks.
Result<bool> file_holds_sent(CampaignDoc& doc, const fs::path& file) {
  auto disk = sqlite::Connection::open_read_only(file);
  if (!disk) return false;
  // The same matching rule as in unknown_sendings, with the roles swapped. The -1 stands for no
  // matching row, so a sending with 0 accepted that the file does not have still fails the
  // comparison below, as -1 < 0.
  auto theirs = disk->prepare(
      "SELECT COALESCE(MAX(COALESCE(nb_ok, 0)), -1) FROM sendings WHERE (?5 IS NOT NULL AND api_sending_id = ?5) OR "
      "(id = ?1 AND kind = ?2 AND campaign_name = ?3 AND requested_at = ?4 AND (?5 IS NULL OR api_sending_id IS NULL OR "
      "api_sending_id = ?5))");
  if (!theirs) return false;
  auto mine = TRY(db(doc.conn.prepare(
      "SELECT id, kind, campaign_name, requested_at, api_sending_id, COALESCE(nb_ok, 0) FROM sendings WHERE kind = "
      "'real' AND status <> 'cancelled'")));
  for (auto row = TRY(db(mine.step())); row; row = TRY(db(mine.step()))) {
    theirs->reset();
    theirs->bind_all(mine.int64(0), mine.text(1), mine.text(2), mine.text(3), mine.opt_text(4));
    auto found = theirs->step();
    // A file row that knows fewer accepted recipients is behind: 100 in the file against 120 here
    // gives false, while 120 or more passes.
    if (!found || !*found || theirs->int64(0) < mine.int64(5)) return false;
  }
  auto marked = TRY(db(doc.conn.prepare("SELECT token FROM recipients WHERE sent_marked_at IS NOT NULL")));
  nlohmann::json tokens = nlohmann::json::array();
  for (auto row = TRY(db(marked.step())); row; row = TRY(db(marked.step()))) tokens.push_back(marked.text(0));
  // With no marks here, the sendings checked above settle the answer.
  if (tokens.empty()) return true;
  auto missing = disk->query_int64(
      "SELECT COUNT(*) FROM json_each(?1) j WHERE NOT EXISTS (SELECT 1 FROM recipients r WHERE r.token = j.value AND "
      "r.sent_marked_at IS NOT NULL)",
      tokens.dump());
  // A query that fails, for instance on a file without the sent_marked_at column, gives false: the
  // file is not known to hold the marks.
  return missing && missing->value_or(1) == 0;
}

Result<std::int64_t> sent_unknown_to_file(CampaignDoc& doc) {
  const SentBaseline none;
  const SentBaseline& base = doc.sent_baseline ? *doc.sent_baseline : none;
  // A sending found on the service counts its recipients without naming them (no recipient rows);
  // the marks set since are those same people, or those of requests left unanswered: each is
  // counted once, by the larger of the two.
  std::int64_t named = 0, unnamed = 0;
  auto rows = TRY(db(doc.conn.prepare(
      "SELECT s.id, COALESCE(s.nb_ok, 0), EXISTS (SELECT 1 FROM sending_recipients r WHERE r.sending_id = s.id) FROM "
      "sendings s WHERE s.kind = 'real' AND s.status <> 'cancelled'")));
  for (auto row = TRY(db(rows.step())); row; row = TRY(db(rows.step()))) {
    auto known = base.ok.find(rows.int64(0));
    // A sending that stood at 100 in the baseline and is at 130 now adds 30, and one absent from
    // the baseline adds its full count. A count that went down adds 0 rather than hiding another
    // sending's growth.
    const auto grown = std::max<std::int64_t>(0, rows.int64(1) - (known == base.ok.end() ? 0 : known->second));
    (rows.int64(2) != 0 ? named : unnamed) += grown;
  }
  auto marks = TRY(db(doc.conn.query_int64(
      "SELECT COUNT(*) FROM recipients WHERE sent_marked_at IS NOT NULL AND sent_marked_at > ?1", base.at)));
  // With 30 named, 50 unnamed and 20 new marks the result is 30 + 50 = 80; with 70 new marks it is
  // 30 + 70 = 100.
  return named + std::max(unnamed, marks.value_or(0));
}

// Only one reason is given, the gravest first: lost sendings, which could make people receive the
// message twice, then another campaign or lost marks.
CmdError saved_elsewhere_error(const fs::path& file, const UnknownOnDisk& unknown) {
  const std::string name = file.filename().string();
  if (unknown.sendings != 0)
    return cmd_error(
        i18n::is_singular(unknown.sendings)
            ? "« {name} » a été enregistrée ailleurs depuis son ouverture ici, avec {n} envoi que cette fenêtre ne "
              "connaît pas : l'enregistrer ici le perdrait, et ses destinataires pourraient recevoir le message deux "
              "fois. Enregistrez-la sous un autre nom, ou fermez-la et rouvrez-la."
            : "« {name} » a été enregistrée ailleurs depuis son ouverture ici, avec {n} envois que cette fenêtre ne "
              "connaît pas : l'enregistrer ici les perdrait, et leurs destinataires pourraient recevoir le message deux "
              "fois. Enregistrez-la sous un autre nom, ou fermez-la et rouvrez-la.",
        {{"name", name}, {"n", i18n::format_thousands(unknown.sendings)}});
  // With both counts at zero the only reason left is other_campaign, so call this only when
  // unknown.any() is true.
  if (unknown.marks == 0)
    return cmd_error(
        "« {name} » a été remplacée depuis son ouverture ici par une autre campagne enregistrée sous ce nom : "
        "l'enregistrer ici la perdrait. Enregistrez-la sous un autre nom, ou fermez-la et rouvrez-la.",
        {{"name", name}});
  return cmd_error(
      i18n::is_singular(unknown.marks)
          ? "« {name} » a été enregistrée ailleurs depuis son ouverture ici, avec {n} destinataire marqué « envoyé » "
            "que cette fenêtre ne connaît pas : l'enregistrer ici perdrait cette marque. Enregistrez-la sous un autre "
            "nom, ou fermez-la et rouvrez-la."
          : "« {name} » a été enregistrée ailleurs depuis son ouverture ici, avec {n} destinataires marqués « envoyé » "
            "que cette fenêtre ne connaît pas : l'enregistrer ici perdrait ces marques. Enregistrez-la sous un autre "
            "nom, ou fermez-la et rouvrez-la.",
      {{"name", name}, {"n", i18n::format_thousands(unknown.marks)}});
}

}  // namespace ruvarivedo::store
