#include "update/install.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include "i18n/text.hpp"

namespace ruvarivedo::update {
namespace {

namespace fs = std::filesystem;

std::string fault(std::string_view tmpl, std::string_view path, std::string detail = {}) {
  return i18n::user_message(tmpl, {{"path", std::string(path)}, {"e", std::move(detail)}});
}

// An entry name that stays inside the folder: relative, no "." or ".." parts, no back-slashes.
bool safe_entry(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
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

std::expected<void, std::string> unpack(std::string_view archive, const fs::path& into, const std::string& executable) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  if (!source) return std::unexpected(i18n::translate_owned("archive de mise à jour illisible"));
  std::unique_ptr<zip_t, ZipCloser> zip(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!zip) {
    zip_source_free(source);
    return std::unexpected(i18n::translate_owned("archive de mise à jour illisible"));
  }
  bool has_executable = false;
  zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(zip.get(), zip_uint64_t(i), 0);
    if (!raw || !safe_entry(raw)) return std::unexpected(i18n::translate_owned("archive de mise à jour illisible"));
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
      return std::unexpected(fault("{path} : {e}", target.string(), std::strerror(errno)));
    }
    char buffer[64 * 1024];
    bool ok = true;
    for (;;) {
      zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
      if (n < 0) ok = false;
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
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ::chmod(target.c_str(), mode);  // the creation mode went through the umask
    if (!ok) return std::unexpected(fault("{path} : {e}", target.string(), std::strerror(errno)));
  }
  if (!has_executable)
    return std::unexpected(i18n::user_message("l'archive ne contient pas {name}", {{"name", executable}}));
  return {};
}

std::string random_suffix() {
  std::random_device rd;
  return std::to_string(rd()) + std::to_string(rd());
}

}  // namespace

std::expected<Installation, std::string> running_installation() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  if (!exe.has_parent_path() || exe.filename().empty()) return std::unexpected(exe.string());
  return Installation{exe.parent_path(), exe.filename().string()};
}

bool can_replace(const Installation& installation) {
  auto parent = installation.folder.parent_path();
  return !parent.empty() && ::access(installation.folder.c_str(), W_OK) == 0 && ::access(parent.c_str(), W_OK) == 0;
}

std::expected<fs::path, std::string> install_archive(const Installation& installation, std::string_view archive) {
  auto folder = installation.folder;
  auto staging = folder.parent_path() / ("." + folder.filename().string() + ".update-" + random_suffix());
  std::error_code ec;
  if (!fs::create_directory(staging, ec) || ec)
    return std::unexpected(fault("{path} : {e}", staging.string(), ec ? ec.message() : "exists"));
  auto discard = [&staging] {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
  };
  if (auto r = unpack(archive, staging, installation.executable); !r) {
    discard();
    return std::unexpected(r.error());
  }
  // Both folders trade places in one step; the staging name then holds the old installation.
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) != 0) {
    std::string why = std::strerror(errno);
    discard();
    return std::unexpected(fault("{path} : {e}", folder.string(), why));
  }
  discard();
  return folder / installation.executable;
}

std::string exec_program(const fs::path& executable) {
  std::string path = executable.string();
  char* argv[] = {path.data(), nullptr};
  ::execv(path.c_str(), argv);
  return std::strerror(errno);
}

}  // namespace ruvarivedo::update
