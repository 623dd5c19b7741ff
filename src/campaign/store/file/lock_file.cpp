#include "campaign/store/file/lock_file.hpp"

#include <fmt/format.h>

#include "base/unicode_text.hpp"
#include "i18n/text.hpp"
#include "platform/file_lock.hpp"
#include "platform/machine_id.hpp"

namespace ruvarivedo::store {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view another_user = "un autre utilisateur";
// The same fallback as instances in English used to write it.
constexpr std::string_view another_user_english = "another user";

std::string_view trim(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

constexpr std::size_t lock_text_limit = 64 * 1024;

std::optional<std::string> valid_text(std::expected<std::string, std::string> text) {
  if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

std::optional<std::string> read_lock_text(const fs::path& path) {
  return valid_text(platform::read_regular_file(path, lock_text_limit));
}
// The user a lock line names. Nobody named, or the fallback an instance wrote for a user it did
// not know (in French, or in English by an instance that wrote it translated), reads as that
// fallback in this instance's language.
std::string line_user(std::string_view text) {
  std::string owner = read_lock_owner(text).user;
  if (owner.empty() || owner == another_user || owner == another_user_english)
    owner = i18n::translate_owned(another_user);
  return owner;
}
}  // namespace

std::string current_user_name() {
  if (auto name = platform::env_user_name()) return *name;
  // Written as it stands into lock lines, which instances in either language read.
  return std::string(another_user);
}

LockIdentity current_lock_identity() {
  return LockIdentity{current_user_name(), platform::process_id(), platform::machine_id()};
}

LockOwner read_lock_owner(std::string_view text) {
  text = trim(text);
  LockOwner owner;
  auto open = text.find(" (");
  if (open == std::string_view::npos) {
    owner.user = std::string(text);
    return owner;
  }
  owner.user = std::string(text.substr(0, open));
  std::string_view rest = text.substr(open + 2);
  while (!rest.empty() && rest.back() == ')') rest.remove_suffix(1);
  auto comma = rest.find(", ");
  if (comma == std::string_view::npos) {
    owner.pid = std::string(rest);
  } else {
    owner.pid = std::string(rest.substr(0, comma));
    owner.machine = std::string(rest.substr(comma + 2));
  }
  return owner;
}

bool is_own_lock(std::string_view text, const LockIdentity& me) {
  LockOwner owner = read_lock_owner(text);
  // A process id alone names nobody across machines: the same number on another computer is
  // another person. It counts only together with the machine.
  if (owner.pid == std::to_string(me.pid) && owner.machine.value_or("") == me.machine) return true;
  if (owner.machine) return !owner.machine->empty() && !me.machine.empty() && *owner.machine == me.machine;
  return owner.user == me.user;
}

std::string lock_line(const LockIdentity& me) { return fmt::format("{} ({}, {})", me.user, me.pid, me.machine); }

fs::path link_destination(const fs::path& path) {
  fs::path p = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
    fs::path to = fs::read_symlink(p, ec);
    if (ec) return p;
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  return p;
}

std::optional<fs::path> lock_path_for(const fs::path& campaign_file) {
  if (!campaign_file.has_filename()) return std::nullopt;
  // Beside the file itself: whichever link leads there, every opening of it finds the same lock.
  const fs::path file = link_destination(campaign_file);
  if (!file.has_filename()) return std::nullopt;
  return file.parent_path() / (".~lock." + file.filename().string() + "#");
}

std::optional<std::string> foreign_lock_holder(const fs::path& campaign_file, const LockIdentity& me) {
  auto path = lock_path_for(campaign_file);
  if (!path) return std::nullopt;
  auto text = read_lock_text(*path);
  if (!text || is_own_lock(*text, me)) return std::nullopt;
  return line_user(*text);
}

namespace {
std::string held_warning(const std::string& owner) {
  return i18n::user_message(
      "Ce fichier semble déjà ouvert par {owner} (sur ce poste ou un autre). Si vous enregistrez tous les deux, les "
      "dernières modifications enregistrées remplaceront les autres.",
      {{"owner", owner}});
}

// French writes "d'" for "de" before a vowel: "d'un autre utilisateur", "d'Élise".
bool elides_de(std::string_view owner) {
  static constexpr std::string_view vowels[] = {"a", "e", "i", "o", "u", "y", "A", "E", "I", "O", "U", "Y", "à", "â",
                                                "é", "è", "ê", "ë", "î", "ï", "ô", "û", "ü", "œ", "æ", "À", "Â", "É",
                                                "È", "Ê", "Ë", "Î", "Ï", "Ô", "Û", "Ü", "Œ", "Æ"};
  for (auto v : vowels)
    if (owner.starts_with(v)) return true;
  return false;
}

std::string stopped_warning(const std::string& owner) {
  if (elides_de(owner))
    return i18n::user_message(
        "L'instance d'{owner} qui avait ce fichier ouvert (sur ce poste ou un autre) s'est arrêtée sans le rendre : si "
        "elle a envoyé la campagne, cet envoi sera recherché sur le service avant tout envoi d'ici, pour que personne "
        "ne reçoive le message deux fois.",
        {{"owner", owner}});
  return i18n::user_message(
      "L'instance de {owner} qui avait ce fichier ouvert (sur ce poste ou un autre) s'est arrêtée sans le rendre : si "
      "elle a envoyé la campagne, cet envoi sera recherché sur le service avant tout envoi d'ici, pour que personne ne "
      "reçoive le message deux fois.",
      {{"owner", owner}});
}

// What our line replaces: the warning naming its holder, and the line itself.
void note_found(ForeignLock& out, std::optional<std::string> text, const LockIdentity& me) {
  if (!text || is_own_lock(*text, me)) return;
  out.warning = held_warning(line_user(*text));
  out.found = std::move(*text);
}

// Once our mark is on the lock file: a holder found there that has none any more stopped without
// closing (a closing takes its line away or gives it back to one still there). Where marks are
// not shared, it is taken to be there.
void note_gone(ForeignLock& out) {
  if (!out.found || platform::others_present(out.mark).value_or(true)) return;
  out.found_gone = true;
  out.warning = stopped_warning(line_user(*out.found));
}
}  // namespace

ForeignLock check_foreign_lock(const fs::path& campaign_file, const LockIdentity& me) {
  ForeignLock out;
  out.lock_path = lock_path_for(campaign_file);
  if (!out.lock_path) return out;
  const fs::path& path = *out.lock_path;
  // The line is read and rewritten in the lock file's turn, and a missing lock file is made with
  // our line in one step: two instances taking the file at once find each other.
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto made = platform::create_with_content(path, lock_line(me), out.mark);
    if (made && *made) {
      out.written_ns = platform::modified_ns(out.mark);
      return out;
    }
    auto turn = platform::take_turn(path);
    if (!turn && turn.error() == platform::missing_file_text()) continue;  // gone again meanwhile
    if (!turn) break;
    note_found(out, valid_text(platform::read_content(*turn, lock_text_limit)), me);
    (void)platform::replace_content(*turn, lock_line(me));
    out.written_ns = platform::modified_ns(*turn);
    out.mark = platform::mark_presence(path);
    note_gone(out);
    return out;
  }
  // Where the turn cannot be had (no links, no locks there), the line is read and written as it is.
  note_found(out, read_lock_text(path), me);
  (void)platform::write_regular_file(path, lock_line(me));
  out.mark = platform::mark_presence(path);
  out.written_ns = platform::modified_ns(out.mark);
  note_gone(out);
  return out;
}

void mark_campaign_file(CampaignDoc& doc, const fs::path& file) {
  doc.file_mark = platform::mark_process_presence(link_destination(file));
}

bool others_mark_file(const CampaignDoc& doc) {
  return platform::other_processes_present(doc.file_mark).value_or(false);
}

bool same_lock_file(const fs::path& a, const fs::path& b) {
  auto la = lock_path_for(a), lb = lock_path_for(b);
  if (!la || !lb) return false;
  std::error_code ec;
  if (bool same = fs::equivalent(*la, *lb, ec); !ec) return same;
  return fs::absolute(*la, ec).lexically_normal() == fs::absolute(*lb, ec).lexically_normal();
}

std::optional<std::string> take_file_lock(CampaignDoc& doc, const fs::path& file) {
  auto lock = check_foreign_lock(file);
  doc.lock_path = std::move(lock.lock_path);
  doc.lock_mark = std::move(lock.mark);
  doc.lock_found = std::move(lock.found);
  doc.lock_found_gone = lock.found_gone;
  doc.lock_written_ns = lock.written_ns;
  if (doc.lock_found && !doc.lock_found_gone) doc.held_by = line_user(*doc.lock_found);
  mark_campaign_file(doc, file);
  // Nobody named in our lock file, yet somebody has this very file open: under another name.
  if (!doc.lock_found && others_mark_file(doc)) {
    doc.held_by = i18n::translate_owned(another_user);
    return held_warning(*doc.held_by);
  }
  return std::move(lock.warning);
}


std::optional<std::string> held_at_opening(const CampaignDoc& doc) { return doc.held_by; }

bool others_hold_lock(const CampaignDoc& doc) { return platform::others_present(doc.lock_mark).value_or(true); }

void release_file_lock(CampaignDoc& doc, const LockIdentity& me) {
  doc.file_mark.close();
  auto path = std::exchange(doc.lock_path, std::nullopt);
  auto found = std::exchange(doc.lock_found, std::nullopt);
  doc.lock_found_gone = false;
  platform::FileHandle mark = std::move(doc.lock_mark);
  if (!path) return;
  // In the lock file's turn, so that an instance taking it meanwhile finds our line or none.
  auto turn = platform::take_turn(*path);
  auto text = turn ? valid_text(platform::read_content(*turn, lock_text_limit)) : read_lock_text(*path);
  const auto written = std::exchange(doc.lock_written_ns, std::nullopt);
  if (!text) return;
  if (!is_own_lock(*text, me)) {
    // Taken over by somebody else since: theirs now. Touched, it tells them we closed.
    if (turn) platform::touch(*turn);
    return;
  }
  // The instance whose line we replaced closed since when it touched the file; gone without that,
  // it stopped.
  const bool closed = turn && written && platform::modified_ns(*turn) != written;
  // The instance whose line we replaced gets it back while it is still there: it may have sent
  // from the file without saving, and whoever opens next must know it has the file.
  // One that has gone since, or had gone already, gets it back too, so that the next opening is
  // told of it, until this document has looked on the service for what it may have sent and left
  // nothing unsaved.
  const bool settled = doc.looked_elsewhere && !(doc.conn && is_dirty(doc));
  if (found && (platform::others_present(mark).value_or(true) || (!closed && !settled))) {
    (void)(turn ? platform::replace_content(*turn, *found) : platform::write_regular_file(*path, *found));
    return;
  }
  std::error_code ec;
  fs::remove(*path, ec);
}

}  // namespace ruvarivedo::store
