#include "campaign/lists/zip_parts.hpp"

#include <fstream>
#include <vector>

#include "base/try.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::lists {

std::string part_too_large_text(std::string_view name) {
  return i18n::fill_placeholders(i18n::translate("la partie « {part} » se décompresse en un volume anormal"),
                                 {{"part", std::string(name)}});
}

std::string part_damaged_text(std::string_view name) {
  return i18n::fill_placeholders(i18n::translate("la partie « {part} » est endommagée (fichier abîmé ou incomplet)"),
                                 {{"part", std::string(name)}});
}

std::string part_key(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '/' && out.empty()) continue;
    out += c;
  }
  return out;
}

namespace {

// libzip's texts ("Not a zip archive", "File already exists") are English and speak of its
// insides: the user gets ours, which say what the file is.
// `zip_start`: the bytes begin as an archive's first entry does, so an archive without its
// directory (which closes the file) was cut short, not of another format.
std::string open_failure_text(zip_error_t& error, bool zip_start) {
  const char* french = nullptr;
  switch (zip_error_code_zip(&error)) {
    case ZIP_ER_NOZIP:
      french = zip_start ? "archive ZIP tronquée"
                         : "ce n'est pas une archive ZIP (le fichier n'est peut-être pas du format annoncé)";
      break;
    case ZIP_ER_EOF: french = "archive ZIP tronquée"; break;
    case ZIP_ER_MEMORY: french = "mémoire insuffisante pour lire l'archive"; break;
    default: french = "archive ZIP incohérente (fichier endommagé ou incomplet)"; break;
  }
  zip_error_fini(&error);
  return i18n::translate_owned(french);
}

bool starts_as_zip(std::string_view head) { return head.starts_with(std::string_view("PK\x03\x04", 4)); }

}  // namespace

std::expected<ZipParts, std::string> ZipParts::open(const std::string& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The source does not own the buffer: the caller's bytes outlive the archive.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  return open_source(src, error, starts_as_zip(bytes));
}

std::expected<ZipParts, std::string> ZipParts::open_file(const std::string& name) {
  zip_error_t error;
  zip_error_init(&error);
  char head[4] = {};
  std::ifstream in(name, std::ios::binary);
  in.read(head, sizeof head);
  const bool zip_start = starts_as_zip(std::string_view(head, static_cast<std::size_t>(in.gcount())));
  return open_source(zip_source_file_create(name.c_str(), 0, -1, &error), error, zip_start);
}

std::expected<ZipParts, std::string> ZipParts::open_source(zip_source_t* src, zip_error_t& error, bool zip_start) {
  if (!src) return std::unexpected(open_failure_text(error, zip_start));
  // The archive is checked for what reading its parts needs, not against the library's strict
  // consistency test: writers of valid archives differ from it in the local headers (data
  // descriptors, extra fields) that nothing here reads. Each part's data is checked when it is
  // read (its compressed stream and its CRC); a name that two entries share would leave the part
  // it names uncertain, and refuses the archive.
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &error);
  if (!z) {
    zip_source_free(src);
    return std::unexpected(open_failure_text(error, zip_start));
  }
  zip_error_fini(&error);
  ZipParts parts;
  parts.zip_.reset(z);
  const zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (name && !parts.index_.emplace(part_key(name), static_cast<zip_uint64_t>(i)).second)
      return std::unexpected(i18n::translate_owned("archive ZIP incohérente (fichier endommagé ou incomplet)"));
  }
  return parts;
}

bool ZipParts::has(std::string_view name) const { return index_.contains(part_key(name)); }

std::expected<void, std::string> ZipParts::stream(std::string_view name,
                                                  const std::function<bool(std::string_view)>& sink) const {
  auto it = index_.find(part_key(name));
  if (it == index_.end())
    return std::unexpected(
        i18n::fill_placeholders(i18n::translate("partie « {part} » absente"), {{"part", std::string(name)}}));
  const zip_uint64_t entry = it->second;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip_.get(), entry, 0, &st) != 0) return std::unexpected(part_damaged_text(name));
  const std::uint64_t packed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
  const std::uint64_t allowed = part_allowance(packed);
  if ((st.valid & ZIP_STAT_SIZE) && st.size > allowed) return std::unexpected(part_too_large_text(name));
  struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
  };
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(zip_.get(), entry, 0));
  if (!file) return std::unexpected(part_damaged_text(name));
  std::vector<char> buf(1 << 16);
  std::uint64_t total = 0;
  for (;;) {
    zip_int64_t got = zip_fread(file.get(), buf.data(), buf.size());
    if (got < 0) return std::unexpected(part_damaged_text(name));
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    // The sizes in the directory may lie: what actually comes out is counted too.
    if (total > allowed) return std::unexpected(part_too_large_text(name));
    if (!sink(std::string_view(buf.data(), static_cast<std::size_t>(got)))) break;
  }
  return {};
}

std::expected<std::string, std::string> ZipParts::read(std::string_view name, std::uint64_t limit) const {
  std::string out;
  bool over = false;
  TRY(stream(name, [&](std::string_view chunk) {
    if (out.size() + chunk.size() > limit) return over = true, false;
    out.append(chunk);
    return true;
  }));
  if (over) return std::unexpected(part_too_large_text(name));
  return out;
}

}  // namespace ruvarivedo::lists
