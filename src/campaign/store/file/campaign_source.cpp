#include "campaign/store/file/campaign_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "base/percent_codec.hpp"
#include "base/try.hpp"
#include "campaign/store/file/file_bytes.hpp"
#include "campaign/store/file/schema.hpp"
#include "i18n/system_error.hpp"
#include "i18n/text.hpp"
#include "platform/file_lock.hpp"

namespace ruvarivedo::store {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view sqlite_magic{"SQLite format 3\0", 16};

struct Header {
  bool sqlite = false;  // starts with SQLite's magic text
  bool wal = false;  // its read or write version says write-ahead log
};

// What the first 100 bytes say; read through a descriptor that cannot block.
std::expected<Header, std::string> read_header(int fd) {
  std::array<char, 100> buf{};
  std::size_t got = 0;
  while (got < buf.size()) {
    ssize_t n = ::pread(fd, buf.data() + got, buf.size() - got, static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(platform::system_error_text(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  Header h;
  h.sqlite = got >= sqlite_magic.size() && std::string_view(buf.data(), sqlite_magic.size()) == sqlite_magic;
  h.wal = h.sqlite && got >= 20 && (buf[18] == 2 || buf[19] == 2);
  return h;
}

std::unexpected<CmdError> open_failure(const std::string& e) {
  return std::unexpected(cmd_error("Ouverture impossible : {e}", {{"e", e}}));
}

bool exists_beside(const fs::path& file, const char* suffix) {
  struct stat st{};
  return ::lstat((file.string() + suffix).c_str(), &st) == 0;
}

// A regular file opened for reading without ever blocking (a pipe swapped in meanwhile is seen
// by fstat, not read).
std::expected<platform::FileHandle, std::string> open_regular(const fs::path& p, bool follow) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW));
  if (fd < 0) return std::unexpected(platform::system_error_text(errno));
  platform::FileHandle h(fd);
  struct stat st{};
  if (::fstat(fd, &st) != 0) return std::unexpected(platform::system_error_text(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  return h;
}

// "file:" followed by the path with every byte outside the unreserved set percent-encoded.
std::string file_uri(const fs::path& p) { return "file:" + percent_encode(p.string(), "/"); }

}  // namespace

Result<void> check_campaign_path_kind(const fs::path& file) {
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0) return open_failure(platform::system_error_text(errno));
  if (S_ISDIR(st.st_mode))
    return std::unexpected(cmd_error("« {name} » est un dossier, pas un fichier de campagne.", {{"name", file.string()}}));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(cmd_error(
        "« {name} » n'est pas un fichier ordinaire (tube, périphérique ou prise) : ouverture refusée.",
        {{"name", file.string()}}));
  return {};
}

CampaignSource::CampaignSource(CampaignSource&& o) noexcept
    : conn(std::move(o.conn)), staged_(std::exchange(o.staged_, {})), staged_mark_(std::move(o.staged_mark_)) {}

CampaignSource& CampaignSource::operator=(CampaignSource&& o) noexcept {
  if (this != &o) {
    close();
    conn = std::move(o.conn);
    staged_ = std::exchange(o.staged_, {});
    staged_mark_ = std::move(o.staged_mark_);
  }
  return *this;
}

void CampaignSource::close() {
  conn.close();
  // The mark goes first: the removal's own descriptor, closed off this path, is then the last.
  staged_mark_.close();
  if (!staged_.empty()) remove_staged_files(std::exchange(staged_, {}));
}

namespace {

struct SharedStage {
  fs::path path;
  platform::FileHandle mark;
  ~SharedStage() {
    mark.close();
    remove_staged_files(path);
  }
};

}  // namespace

std::shared_ptr<void> CampaignSource::share_staged() {
  if (staged_.empty()) return nullptr;
  auto stage = std::make_shared<SharedStage>();
  stage->path = std::exchange(staged_, {});
  stage->mark = std::move(staged_mark_);
  return stage;
}

void CampaignSource::stage_for_rebuild(const fs::path& stage_dir) {
  if (!staged_.empty()) return;
  const char* name = sqlite3_db_filename(conn.handle(), "main");
  if (!name || !*name) return;
  std::error_code ec;
  fs::create_directories(stage_dir, ec);
  if (ec) return;
  fs::path staged = stage_dir / (new_token() + ".stage");
  auto mark = platform::create_private_file(staged);
  if (!mark) return;
  (void)platform::try_lock_in_use_mark(*mark);
  auto give_up = [&] { remove_staged_files(staged); };
  // The file's bytes as they lie, copied while our read transaction holds its shared lock, so
  // that no other program writes it meanwhile: what a page-by-page backup gives, at the cost of
  // a file copy.
  const bool copied = [&] {
    if (!conn.exec("BEGIN")) return false;
    const bool done = [&] {
      if (!conn.query_int64("PRAGMA schema_version")) return false;
      auto in = open_regular(fs::path(name), true);
      return in && copy_file_bytes(in->fd(), mark->fd()).has_value();
    }();
    (void)conn.exec("COMMIT");
    return done;
  }();
  if (!copied) return give_up();
  auto copy = sqlite::Connection::open(staged, SQLITE_OPEN_READWRITE);
  // A throwaway copy: a crash leaves a stage that the next opening removes.
  if (!copy || !copy->write_unjournaled()) return give_up();
  conn = std::move(*copy);
  staged_ = staged;
  staged_mark_ = std::move(*mark);
}

void remove_abandoned_stages(const fs::path& stage_dir) {
  std::error_code ec;
  std::vector<fs::path> stages;
  for (fs::directory_iterator it(stage_dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".stage") stages.push_back(it->path());
  for (const auto& p : stages) {
    auto f = platform::open_read_write(p, false);
    if (f && !platform::try_lock_in_use_mark(*f)) continue;  // another opening reads it now
    remove_staged_files(p);
  }
}

void remove_staged_files(const fs::path& staged) {
  // The copy is as large as the campaign: its space is given back off the opening's path.
  platform::remove_file_in_background(staged);
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    std::error_code ec;
    fs::remove(staged.string() + suffix, ec);
  }
}

Result<CampaignSource> open_campaign_source(const fs::path& file, const fs::path& stage_dir) {
  TRY(check_campaign_path_kind(file));
  auto fd = open_regular(file, true);
  if (!fd) {
    if (fd.error() == "not a regular file") return std::unexpected(check_campaign_path_kind(file).error());
    return open_failure(fd.error());
  }
  auto header = read_header(fd->fd());
  if (!header) return open_failure(header.error());
  if (!header->sqlite) return std::unexpected(source_read_error(sqlite::Error{SQLITE_NOTADB, "file is not a database"}));

  CampaignSource src;
  if (!header->wal && !exists_beside(file, "-wal")) {
    auto conn = sqlite::Connection::open_read_only(file);
    if (!conn) return std::unexpected(source_read_error(conn.error()));
    src.conn = std::move(*conn);
    return src;
  }

  // Write-ahead-log form: read a private copy of the file and of its log, if any.
  std::error_code ec;
  fs::create_directories(stage_dir, ec);
  if (ec) return std::unexpected(cmd_error("Dossier de travail inaccessible : {e}", {{"e", i18n::system_error_text(ec.value())}}));
  fs::path staged = stage_dir / (new_token() + ".stage");
  auto out = platform::create_private_file(staged);
  if (!out) return std::unexpected(cmd_error("Dossier de travail inaccessible : {e}", {{"e", out.error()}}));
  src.staged_ = staged;  // removed with `src` whatever happens next
  (void)platform::try_lock_in_use_mark(*out);
  if (auto c = copy_file_bytes(fd->fd(), out->fd()); !c)
    return std::unexpected(cmd_error("Lecture du fichier impossible : {e}", {{"e", c.error()}}));
  src.staged_mark_ = std::move(*out);
  if (auto wal = open_regular(file.string() + "-wal", false)) {
    auto wal_out = platform::create_private_file(staged.string() + "-wal");
    if (!wal_out) return std::unexpected(cmd_error("Dossier de travail inaccessible : {e}", {{"e", wal_out.error()}}));
    if (auto c = copy_file_bytes(wal->fd(), wal_out->fd()); !c)
      return std::unexpected(cmd_error("Lecture du fichier impossible : {e}", {{"e", c.error()}}));
  }
  auto conn = sqlite::Connection::open(staged, SQLITE_OPEN_READWRITE);
  if (!conn) return std::unexpected(source_read_error(conn.error()));
  src.conn = std::move(*conn);
  return src;
}

std::optional<sqlite::Connection> open_for_summary(const fs::path& file) {
  auto fd = open_regular(file, true);
  if (!fd) return std::nullopt;
  auto header = read_header(fd->fd());
  if (!header || !header->sqlite) return std::nullopt;
  fd->close();
  // Read where it lies, taking no lock and making no side file.
  std::string uri = file_uri(file);
  if (header->wal || exists_beside(file, "-wal")) uri += "?immutable=1";
  auto conn = sqlite::Connection::open(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
  if (!conn) return std::nullopt;
  return std::move(*conn);
}

}  // namespace ruvarivedo::store
