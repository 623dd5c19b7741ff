#include "update/install.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "base/try.hpp"
#include "i18n/system_error.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::update {
namespace {

namespace fs = std::filesystem;

}  // namespace

std::string record_name(const std::string& executable) { return "." + executable + ".files"; }

namespace {

std::string fault(std::string_view tmpl, std::string_view path, std::string detail = {}) {
  return i18n::user_message(tmpl, {{"path", std::string(path)}, {"e", std::move(detail)}});
}

// An entry name that stays inside the folder: relative, no "." or ".." parts, no back-slashes,
// no line breaks (the list of installed files is one name a line).
bool safe_entry(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find_first_of(std::string_view("\\\n\r\0", 4)) != std::string_view::npos)
    return false;
  std::string_view rest = name;
  for (;;) {
    auto slash = rest.find('/');
    auto part = rest.substr(0, slash);
    bool last = slash == std::string_view::npos || slash + 1 == rest.size();
    if (part == "." || part == ".." || (part.empty() && !last)) return false;
    if (last) break;
    rest.remove_prefix(slash + 1);
  }
  return true;
}

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};

// Unpacks the archive into `into`; the relative paths of the files it wrote, in archive order.
std::expected<std::vector<std::string>, std::string> unpack(const fs::path& archive, const fs::path& into,
                                                            const std::string& executable) {
  int error = 0;
  std::unique_ptr<zip_t, ZipCloser> zip(zip_open(archive.c_str(), ZIP_RDONLY, &error));
  if (!zip) return std::unexpected(i18n::translate_owned("archive de mise à jour illisible"));
  std::vector<std::string> files;
  bool has_executable = false;
  zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(zip.get(), zip_uint64_t(i), 0);
    if (!raw || !safe_entry(raw) || std::string_view(raw) == record_name(executable))
      return std::unexpected(i18n::translate_owned("archive de mise à jour illisible"));
    std::string name = raw;
    fs::path target = into / name;
    std::error_code ec;
    if (name.back() == '/') {
      fs::create_directories(target, ec);
      if (ec) return std::unexpected(fault("{path} : {e}", target.string(), ec.message()));
      continue;
    }
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(fault("{path} : {e}", target.parent_path().string(), ec.message()));
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    mode_t mode = 0644;
    if (zip_file_get_external_attributes(zip.get(), zip_uint64_t(i), 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX && (attributes >> 16) != 0) {
      mode_t unix_mode = mode_t(attributes >> 16);
      if (S_ISLNK(unix_mode)) return std::unexpected(i18n::translate_owned("archive de mise à jour illisible"));
      mode = (unix_mode & 0111) ? 0755 : 0644;
    }
    if (name == executable) {
      has_executable = true;
      mode = 0755;
    }
    zip_file_t* file = zip_fopen_index(zip.get(), zip_uint64_t(i), 0);
    if (!file) return std::unexpected(i18n::translate_owned("archive de mise à jour illisible"));
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
      zip_fclose(file);
      return std::unexpected(fault("{path} : {e}", target.string(), i18n::system_error_text(errno)));
    }
    char buffer[64 * 1024];
    bool ok = true, unreadable = false;
    for (;;) {
      zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
      if (n < 0) ok = false, unreadable = true;  // a damaged entry (its checksum included)
      if (n <= 0) break;
      for (zip_int64_t done = 0; ok && done < n;) {
        auto w = ::write(fd, buffer + done, std::size_t(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) ok = false;
        else done += w;
      }
      if (!ok) break;
    }
    zip_fclose(file);
    int saved = errno;
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ::chmod(target.c_str(), mode);  // the creation mode went through the umask
    if (unreadable) return std::unexpected(i18n::translate_owned("archive de mise à jour illisible"));
    if (!ok) return std::unexpected(fault("{path} : {e}", target.string(), i18n::system_error_text(errno ? errno : saved)));
    files.push_back(std::move(name));
  }
  if (!has_executable)
    return std::unexpected(i18n::user_message("l'archive ne contient pas {name}", {{"name", executable}}));
  return files;
}

std::string random_suffix() {
  std::random_device rd;
  return std::to_string(rd()) + std::to_string(rd());
}

// The files the installed release put in the folder, as its record names them (one a line). A
// release installed by other means has no record: its own file is then its executable alone.
// Its companions are its own too, recorded or not: kept aside with the rest, and put back when
// the exchange fails.
std::vector<std::string> installed_files(const Installation& installation) {
  std::vector<std::string> files{installation.executable};
  std::ifstream in(installation.folder / record_name(installation.executable));
  for (std::string line; std::getline(in, line);)
    if (safe_entry(line) && line != installation.executable) files.push_back(line);
  for (const auto& c : installation.companions) {
    struct stat st {};
    if (safe_entry(c) && std::find(files.begin(), files.end(), c) == files.end() &&
        ::lstat((installation.folder / c).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      files.push_back(c);
  }
  return files;
}

bool write_all(const fs::path& path, std::string_view text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < text.size();) {
    auto w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) ok = false;
    else done += std::size_t(w);
  }
  ok = ::fsync(fd) == 0 && ok;
  return ::close(fd) == 0 && ok;
}

// The exchange of one release's files for another's inside the folder, undone whole on failure.
// Every file of the previous release is first hard-linked into a hidden backup folder, so each
// path holds at every moment either its old or its new content; the new files then replace or
// join the old ones by rename, the previous release's files the new one lacks are removed last.
class Exchange {
 public:
  Exchange(fs::path folder, fs::path staging, fs::path backup)
      : folder_(std::move(folder)), staging_(std::move(staging)), backup_(std::move(backup)) {}

  std::expected<void, std::string> run(const std::vector<std::string>& old_files, const std::vector<std::string>& new_files,
                                       const std::string& executable) {
    std::set<std::string> incoming(new_files.begin(), new_files.end());
    for (const auto& f : old_files) {
      struct stat st {};
      if (::lstat((folder_ / f).c_str(), &st) != 0) continue;  // already gone
      if (S_ISDIR(st.st_mode)) return std::unexpected(fault("{path} : {e}", (folder_ / f).string(), i18n::system_error_text(EISDIR)));
      TRY(make_parents(backup_, f, nullptr));
      if (::link((folder_ / f).c_str(), (backup_ / f).c_str()) != 0) return failure(folder_ / f);
      kept_.push_back(f);
    }
    // The executable last, so that a start in between finds the previous one whole.
    std::vector<std::string> order;
    for (const auto& f : new_files)
      if (f != executable) order.push_back(f);
    order.push_back(executable);
    for (const auto& f : order) {
      struct stat st {};
      if (::lstat((folder_ / f).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return std::unexpected(fault("{path} : {e}", (folder_ / f).string(), i18n::system_error_text(EISDIR)));
      TRY(make_parents(folder_, f, &created_));
      if (::rename((staging_ / f).c_str(), (folder_ / f).c_str()) != 0) return failure(folder_ / f);
      placed_.push_back(f);
    }
    for (const auto& f : kept_)
      if (!incoming.contains(f)) {
        if (::unlink((folder_ / f).c_str()) != 0 && errno != ENOENT) return failure(folder_ / f);
        removed_.push_back(f);
      }
    return {};
  }

  // Puts every path back as the previous release had it.
  void undo() {
    std::set<std::string> had(kept_.begin(), kept_.end());
    for (auto it = placed_.rbegin(); it != placed_.rend(); ++it)
      if (had.contains(*it)) ::rename((backup_ / *it).c_str(), (folder_ / *it).c_str());
      else ::unlink((folder_ / *it).c_str());
    for (const auto& f : removed_) ::rename((backup_ / f).c_str(), (folder_ / f).c_str());
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) ::rmdir(it->c_str());
  }

  // After success: the folders the previous release's files leave empty go too.
  void prune_emptied() const {
    for (const auto& f : removed_)
      for (fs::path dir = (folder_ / f).parent_path(); dir != folder_ && dir.string().starts_with(folder_.string());
           dir = dir.parent_path())
        if (::rmdir(dir.c_str()) != 0) break;
  }

 private:
  std::unexpected<std::string> failure(const fs::path& path) const {
    return std::unexpected(fault("{path} : {e}", path.string(), i18n::system_error_text(errno)));
  }

  // The folders above `relative` under `root`, made as needed; those made are added to `made`.
  std::expected<void, std::string> make_parents(const fs::path& root, const std::string& relative,
                                                std::vector<fs::path>* made) const {
    fs::path dir = root;
    fs::path rel = fs::path(relative).parent_path();
    for (const auto& part : rel) {
      dir /= part;
      if (::mkdir(dir.c_str(), 0755) == 0) {
        if (made) made->push_back(dir);
      } else if (errno != EEXIST) {
        return failure(dir);
      }
    }
    return {};
  }

  fs::path folder_, staging_, backup_;
  std::vector<std::string> kept_, placed_, removed_;
  std::vector<fs::path> created_;
};

}  // namespace

std::expected<Installation, std::string> running_installation() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  if (!exe.has_parent_path() || exe.filename().empty()) return std::unexpected(exe.string());
  return Installation{exe.parent_path(), exe.filename().string()};
}

bool can_replace(const Installation& installation) { return ::access(installation.folder.c_str(), W_OK) == 0; }

std::expected<fs::path, std::string> install_archive(const Installation& installation, const fs::path& archive) {
  const auto& folder = installation.folder;
  auto suffix = random_suffix();
  auto staging = folder / (".update-" + suffix);
  auto backup = folder / (".previous-" + suffix);
  std::error_code ec;
  if (!fs::create_directory(staging, ec) || ec)
    return std::unexpected(fault("{path} : {e}", staging.string(), ec ? ec.message() : i18n::system_error_text(EEXIST)));
  auto discard = [&] {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    fs::remove_all(backup, ignored);
  };
  auto files = unpack(archive, staging, installation.executable);
  if (!files) {
    discard();
    return std::unexpected(files.error());
  }
  // The new record goes in with the files it names.
  std::string listed;
  for (const auto& f : *files) listed += f + "\n";
  auto record = record_name(installation.executable);
  if (!write_all(staging / record, listed) || ::mkdir(backup.c_str(), 0700) != 0) {
    std::string why = i18n::system_error_text(errno);
    discard();
    return std::unexpected(fault("{path} : {e}", staging.string(), why));
  }
  auto old_files = installed_files(installation);
  if (fs::exists(folder / record)) old_files.push_back(record);
  const std::set<std::string> owned(old_files.begin(), old_files.end());
  for (const auto& f : *files) {
    struct stat st {};
    if (owned.contains(f) || ::lstat((folder / f).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    discard();
    return std::unexpected(fault("« {path} » n'appartient pas à la version installée : la mise à jour ne le remplace pas",
                                 (folder / f).string()));
  }
  auto new_files = *files;
  new_files.push_back(record);
  Exchange exchange(folder, staging, backup);
  if (auto r = exchange.run(old_files, new_files, installation.executable); !r) {
    exchange.undo();
    discard();
    return std::unexpected(r.error());
  }
  exchange.prune_emptied();
  discard();
  return folder / installation.executable;
}

std::string exec_program(const fs::path& executable) {
  std::string path = executable.string();
  char* argv[] = {path.data(), nullptr};
  ::execv(path.c_str(), argv);
  return i18n::system_error_text(errno);
}

}  // namespace ruvarivedo::update
