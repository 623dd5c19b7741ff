#include "campaign/legacy/legacy_package.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

#include "base/ascii_case.hpp"
#include "base/regex.hpp"
#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/legacy/legacy_campaign_tables.hpp"
#include "campaign/store/file/schema.hpp"
#include "i18n/system_error.hpp"
#include "i18n/text.hpp"
#include "platform/private_files.hpp"

namespace ruvarivedo::legacy {

namespace fs = std::filesystem;

namespace {

std::string file_name_text(const fs::path& path) { return base::utf8_lossy(path.filename().string()); }

// Reads at most `limit` bytes of a file; none when it cannot be read.
std::optional<std::string> read_file_prefix(const fs::path& path, std::size_t limit, int* err = nullptr) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (err) *err = errno;
    return std::nullopt;
  }
  std::string out;
  std::vector<char> buf(1 << 16);
  while (out.size() < limit) {
    in.read(buf.data(), std::streamsize(std::min(buf.size(), limit - out.size())));
    const auto got = in.gcount();
    if (got <= 0) break;
    out.append(buf.data(), std::size_t(got));
  }
  if (in.bad()) {
    if (err) *err = errno ? errno : EIO;
    return std::nullopt;
  }
  return out;
}

// The working copy of an archive's database: a file of the user's only (0600) in a folder of the
// user's only (0700), both so from their creation, since the work folder may be the system's
// shared temporary folder; removed when the reading ends, however it ends.
struct WorkingCopy {
  fs::path folder, path;
  int fd = -1;
  ~WorkingCopy() {
    if (fd >= 0) ::close(fd);
    if (!folder.empty()) {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  }
  // errno's text on failure.
  std::expected<void, std::string> create(const fs::path& work_folder) {
    const std::string name = "reprise-" + store::new_token();
    if (::mkdir((work_folder / name).c_str(), 0700) != 0) return std::unexpected(i18n::system_error_text(errno));
    folder = work_folder / name;
    path = folder / (name + ".edb");
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::unexpected(i18n::system_error_text(errno));
    return {};
  }
  bool write(const char* p, std::size_t n) {
    while (n > 0) {
      const ssize_t w = ::write(fd, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      p += w, n -= std::size_t(w);
    }
    return true;
  }
  bool close() {
    const int f = fd;
    fd = -1;
    return ::close(f) == 0;
  }
};

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

struct Entry {
  zip_uint64_t index;
  std::string name;
  zip_uint64_t size;
};

// The entries that open (an encrypted one does not: no password is ever given) and whose names
// decode, in archive order.
// Whether the archive holds a campaign database that is encrypted (and so left out of the readable
// entries): the user is then told why it cannot be taken up, not that it is missing.
bool has_encrypted_database(zip_t* z) {
  const zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
    zip_stat_t st;
    zip_stat_init(&st);
    if (!name || !base::lower_ascii(name).ends_with(".edb") || zip_stat_index(z, zip_uint64_t(i), 0, &st) != 0) continue;
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) return true;
  }
  return false;
}

std::vector<Entry> readable_entries(zip_t* z) {
  std::vector<Entry> out;
  const zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
    if (!name) continue;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, zip_uint64_t(i), 0, &st) != 0) continue;
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) continue;
    ZipFile probe(zip_fopen_index(z, zip_uint64_t(i), 0));
    if (!probe) continue;
    out.push_back({zip_uint64_t(i), name, (st.valid & ZIP_STAT_SIZE) ? st.size : 0});
  }
  return out;
}

// What stream_entry answers for an entry whose stored bytes do not inflate to what the archive
// says (a wrong checksum, a broken stream): libzip's words for it are English and say nothing.
constexpr std::string_view damaged_entry_marker = "\x01" "damaged";

// Why an entry cannot be opened, in the interface's words (libzip's are English): what is not
// about the way it is stored or the disk means a damaged archive.
std::string entry_open_failure(zip_t* z) {
  zip_error_t* e = zip_get_error(z);
  switch (zip_error_code_zip(e)) {
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_ENCRNOTSUPP: return i18n::translate_owned("sa base de campagne est chiffrée, ce que l'application ne lit pas");
    case ZIP_ER_COMPNOTSUPP: return i18n::translate_owned("sa base de campagne est compressée d'une façon que l'application ne lit pas");
    case ZIP_ER_MEMORY: return i18n::system_error_text(ENOMEM);
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_OPEN:
      if (zip_error_system_type(e) == ZIP_ET_SYS) return i18n::system_error_text(zip_error_code_system(e));
      return std::string(damaged_entry_marker);
    default: return std::string(damaged_entry_marker);
  }
}

// Streams an entry's content to `sink` in pieces, stopping once `limit` bytes came out (the sizes
// in the archive's directory may lie: what is inflated is counted).
std::expected<std::uint64_t, std::string> stream_entry(zip_t* z, zip_uint64_t index, std::uint64_t limit,
                                                       const std::function<bool(const char*, std::size_t)>& sink) {
  ZipFile f(zip_fopen_index(z, index, 0));
  if (!f) return std::unexpected(entry_open_failure(z));
  std::vector<char> buf(1 << 16);
  std::uint64_t total = 0;
  while (total < limit) {
    const zip_int64_t got = zip_fread(f.get(), buf.data(), std::min<std::uint64_t>(buf.size(), limit - total));
    if (got < 0) return std::unexpected(std::string(damaged_entry_marker));
    if (got == 0) break;
    total += std::uint64_t(got);
    if (!sink(buf.data(), std::size_t(got))) return std::unexpected(i18n::system_error_text(errno ? errno : EIO));
  }
  return total;
}

std::optional<std::string> read_entry(zip_t* z, zip_uint64_t index, std::uint64_t limit) {
  std::string out;
  auto got = stream_entry(z, index, limit, [&](const char* p, std::size_t n) {
    out.append(p, n);
    return true;
  });
  if (!got) return std::nullopt;
  return out;
}

// The design mentions the name as it is, or with each space written %20.
bool is_referenced(std::string_view name, std::string_view xml) {
  if (xml.find(name) != std::string_view::npos) return true;
  std::string encoded;
  for (char c : name) encoded += c == ' ' ? std::string("%20") : std::string(1, c);
  return xml.find(encoded) != std::string_view::npos;
}

std::string interrupted_save_text(const fs::path& path) {
  const std::string name = file_name_text(path);
  return i18n::user_message(
      "« {name} » est incomplet : son enregistrement a sans doute été interrompu. Pendant un enregistrement, "
      "l'ancienne application garde une copie « {name}.save » dans le même dossier : essayez de reprendre cette copie.",
      {{"name", name}});
}

// What is done with the opened database: read into a record, or read but for the recipients.
using TablesReader = std::function<std::expected<void, std::string>(AccessDatabase& db, PackageFiles files)>;

// `package` is what the user chose: a damaged database is told by that file's name.
std::expected<void, std::string> read_database(const fs::path& db_path, const fs::path& package, PackageFiles files,
                                               const TablesReader& tables) {
  auto db = AccessDatabase::open(db_path, file_name_text(package));
  if (!db)
    return std::unexpected(
        i18n::user_message("Ce fichier n'est pas une campagne Ruvarivedo lisible : {e}", {{"e", db.error()}}));
  auto loaded = db->load_catalog();
  if (db->damage()) return std::unexpected(*db->damage());
  if (!loaded) return std::unexpected(i18n::user_message("Base de campagne illisible : {e}", {{"e", loaded.error()}}));
  // The reader may die in any table, or while the caller reads the recipients: whatever was made
  // of it then is dropped for the one message.
  auto read = tables(*db, std::move(files));
  if (db->damage()) return std::unexpected(*db->damage());
  return read;
}

std::expected<void, std::string> read_folder(const fs::path& folder, const TablesReader& tables) {
  std::error_code ec;
  const fs::path db_path = folder / "edb.edb";
  if (!fs::exists(db_path, ec)) return std::unexpected(i18n::user_message("Ce dossier ne contient pas de base de campagne (edb.edb)."));
  // A pipe or a device in the folder's place of a file would never end: refused, or passed over.
  if (fs::exists(db_path, ec) && !fs::is_regular_file(db_path, ec))
    return std::unexpected(i18n::user_message("« {path} » n'est pas un fichier ordinaire.", {{"path", base::utf8_lossy(db_path.string())}}));
  PackageFiles files;
  if (fs::is_regular_file(folder / "message.html", ec))
    if (auto html = read_file_prefix(folder / "message.html", std::numeric_limits<std::size_t>::max()); html && !html->empty())
      files.message_html = std::move(html);
  files.referenced_images = [folder](std::string_view xml) {
    std::vector<LegacyImage> images;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      std::error_code st_ec;
      const auto status = it->symlink_status(st_ec);
      if (st_ec || !fs::is_regular_file(status)) continue;
      const auto size = it->file_size(st_ec);
      if (st_ec || size > max_image_bytes) continue;
      std::string name = base::utf8_lossy(it->path().filename().string());
      if (!is_legacy_image_name(name) || !is_referenced(name, xml)) continue;
      if (auto bytes = read_file_prefix(it->path(), max_image_bytes + 1); bytes && bytes->size() <= max_image_bytes)
        images.push_back({std::move(name), std::move(*bytes)});
    }
    return images;
  };
  return read_database(db_path, folder, std::move(files), tables);
}

std::expected<void, std::string> read_archive(const fs::path& path, const fs::path& work_folder,
                                              const TablesReader& tables) {
  int error = 0;
  Zip z(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!z) return std::unexpected(interrupted_save_text(path));
  const auto entries = readable_entries(z.get());
  const Entry* database = nullptr;
  for (const auto& e : entries)
    if (base::lower_ascii(e.name).ends_with(".edb")) {
      database = &e;
      break;
    }
  if (!database && has_encrypted_database(z.get()))
    return std::unexpected(
        i18n::user_message("La base de campagne de cette archive (edb.edb) est chiffrée : reprise impossible."));
  if (!database) return std::unexpected(i18n::user_message("Cette archive ne contient pas de base de campagne (edb.edb)."));
  const auto too_large = [] {
    return i18n::user_message("Base de campagne trop volumineuse dans cette archive (plus de 2 Go) : reprise refusée.");
  };
  // Refused on the directory's word before anything is inflated.
  if (database->size >= max_database_entry_bytes) return std::unexpected(too_large());

  PackageFiles files;
  for (const auto& e : entries)
    if (e.name == "message.html") {
      if (auto html = read_entry(z.get(), e.index, max_message_file_bytes); html && !html->empty())
        files.message_html = std::move(html);
      break;
    }
  files.referenced_images = [archive = z.get(), &entries](std::string_view xml) {
    std::vector<LegacyImage> images;
    for (const auto& e : entries) {
      if (!is_legacy_image_name(e.name) || e.size > max_image_bytes || !is_referenced(e.name, xml)) continue;
      auto bytes = read_entry(archive, e.index, max_image_bytes + 1);
      if (!bytes || bytes->size() > max_image_bytes) continue;
      images.push_back({e.name, std::move(*bytes)});
    }
    return images;
  };

  std::error_code ec;
  fs::create_directories(work_folder, ec);
  if (ec) return std::unexpected(i18n::user_message("Dossier de travail inaccessible : {e}", {{"e", i18n::system_error_text(ec.value())}}));
  // No name from the archive ever becomes a path: the copy is named by a token of ours.
  WorkingCopy copy;
  if (auto made = copy.create(work_folder); !made)
    return std::unexpected(i18n::user_message("Extraction impossible : {e}", {{"e", made.error()}}));
  auto written = stream_entry(z.get(), database->index, max_database_entry_bytes,
                              [&](const char* p, std::size_t n) { return copy.write(p, n); });
  if (!written && written.error() == damaged_entry_marker)
    return std::unexpected(
        i18n::user_message("Extraction impossible : l'archive « {name} » est endommagée (son contenu ne correspond plus à ce "
                           "qu'elle annonce).",
                           {{"name", base::utf8_lossy(path.filename().string())}}));
  if (!written)
    return std::unexpected(i18n::user_message("Extraction de « {name} » impossible : {e}",
                                              {{"name", base::utf8_lossy(path.filename().string())}, {"e", written.error()}}));
  if (*written >= max_database_entry_bytes) return std::unexpected(too_large());
  if (!copy.close()) return std::unexpected(i18n::user_message("Extraction impossible : {e}", {{"e", i18n::system_error_text(errno)}}));
  return read_database(copy.path, path, std::move(files), tables);
}

std::expected<void, std::string> read_package(const fs::path& path, const fs::path& work_folder, const TablesReader& tables) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return read_folder(path, tables);
  // A file chooser answers files, not folders: the database picked inside an old campaign folder,
  // beside its message file, stands for the whole folder.
  if (const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
      path.filename() == "edb.edb" && fs::is_regular_file(folder / "message.html", ec))
    return read_folder(folder, tables);
  int err = 0;
  auto head = read_file_prefix(path, 2, &err);
  if (!head)
    return std::unexpected(i18n::user_message("Lecture de « {name} » impossible : {e}",
                                              {{"name", base::utf8_lossy(path.string())}, {"e", i18n::system_error_text(err)}}));
  if (head->size() >= 2 && head->starts_with("PK")) return read_archive(path, work_folder, tables);
  return read_database(path, path, {}, tables);
}

}  // namespace

bool is_legacy_image_name(std::string_view name) {
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) return false;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string ext = base::lower_ascii(name.substr(dot + 1));
  for (const char* ok : {"jpg", "jpeg", "png", "gif", "bmp", "webp"})
    if (ext == ok) return true;
  return false;
}

std::optional<std::string> legacy_date_text(const LegacyRow& row, std::string_view column) {
  const LegacyValue* v = legacy_cell(row, column);
  if (!v) return std::nullopt;
  if (v->kind == LegacyValue::Kind::datetime) return format_legacy_datetime(v->real, true);
  return legacy_value_opt_text(v);
}

bool legacy_html_has_content(std::string_view text) {
  if (base::lower_ascii(text).find("<img") != std::string::npos) return true;
  static const base::Regex markup = base::Regex::fixed(R"((?s)<[^>]*>|&nbsp;)");
  base::Matcher m(markup);
  std::size_t from = 0;
  const auto has_visible = [](std::string_view piece) { return !base::trim_unicode_space(piece).empty(); };
  for (std::size_t at = 0; m.find(text, at); at = m.next_start()) {
    if (has_visible(text.substr(from, m.begin() - from))) return true;
    from = m.end();
  }
  return has_visible(text.substr(from));
}

ImageChoice select_message_images(std::vector<LegacyImage> images, std::string_view xml) {
  std::vector<LegacyImage> referred;
  for (auto& img : images)
    if (is_referenced(img.name, xml)) referred.push_back(std::move(img));
  std::stable_sort(referred.begin(), referred.end(), [](const LegacyImage& a, const LegacyImage& b) {
    if (a.bytes.size() != b.bytes.size()) return a.bytes.size() < b.bytes.size();
    return a.name < b.name;
  });
  ImageChoice choice;
  std::size_t total = 0;
  for (auto& img : referred) {
    if (total + img.bytes.size() > max_images_total_bytes) {
      ++choice.left_out;
      continue;
    }
    total += img.bytes.size();
    choice.images.push_back(std::move(img));
  }
  return choice;
}

std::expected<LegacyCampaign, std::string> read_legacy_campaign(const fs::path& path, const fs::path& work_folder,
                                                                const MessageDecoder& decode_message) {
  LegacyCampaign campaign;
  TRY(read_package(path, work_folder, [&](AccessDatabase& db, PackageFiles files) -> std::expected<void, std::string> {
    campaign = TRY(read_campaign_tables(db, std::move(files), decode_message));
    return {};
  }));
  return campaign;
}

std::expected<void, std::string> read_legacy_campaign_leaving_recipients(
    const fs::path& path, const fs::path& work_folder, const MessageDecoder& decode_message,
    const std::function<void(LegacyCampaign&, LegacyRecipientRows&)>& use) {
  return read_package(path, work_folder, [&](AccessDatabase& db, PackageFiles files) {
    return read_campaign_tables_leaving_recipients(db, std::move(files), decode_message, use);
  });
}

}  // namespace ruvarivedo::legacy
