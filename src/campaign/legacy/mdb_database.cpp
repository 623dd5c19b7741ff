/*
 * Decodes the tables of an Access database into typed rows, with libmdb doing the page walking. A
 * successful load_catalog must come before table_shape or stream_table, because both find their
 * table by searching the catalogue held in the shared libmdb handle. stream_table has libmdb fetch
 * one row at a time, and cell_value then reads each cell straight from the handle's page buffer,
 * so a row has to be decoded before the next fetch. A row with one undecodable cell is dropped
 * whole and counted in skipped_, and the reading goes on.
 */
#include "campaign/legacy/mdb_database.hpp"

#include <mdbtools.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "base/try.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::legacy {

namespace {

// A damaged file can chain its long values without end: what one cell may hold is bounded.
constexpr std::size_t max_long_value_bytes = std::size_t{64} << 20;
constexpr int max_long_value_pieces = 1 << 16;

// Converts stored text to UTF-8. A conversion that returns 0 or less gives an empty string, not an
// error, so text alone never makes a row undecodable.
std::string decode_text(MdbHandle* mdb, const char* src, std::size_t len) {
  if (len == 0) return {};
  // One compressed byte gives at most two UTF-8 bytes, one UCS-2 unit at most three.
  std::string out(2 * len + 16, '\0');
  // The returned length is capped at the buffer's size before the resize: 10 source bytes get a
  // 36-byte buffer, and the text is then cut to what was written.
  const int n = mdb_unicode2ascii(mdb, src, len, out.data(), out.size());
  out.resize(n > 0 ? std::min<std::size_t>(std::size_t(n), out.size()) : 0);
  return out;
}

// The whole bytes of a memo or OLE cell: inline, or spread over long-value pages.
std::optional<std::string> read_long_value(MdbHandle* mdb, MdbColumn* col) {
  // A cell too short to hold the long-value header counts as empty text, while a header that would
  // leave the page makes the cell undecodable.
  if (col->cur_value_len < MDB_MEMO_OVERHEAD) return std::string();
  if (col->cur_value_start < 0 || col->cur_value_start + MDB_MEMO_OVERHEAD > MDB_PGSIZE) return std::nullopt;
  char header[MDB_MEMO_OVERHEAD];
  std::memcpy(header, mdb->pg_buf + col->cur_value_start, MDB_MEMO_OVERHEAD);
  std::vector<char> piece(MDB_PGSIZE);
  // The reader copies each piece into the column's bound buffer; it is ours for this call only.
  col->bind_ptr = piece.data();
  std::string raw;
  bool ok = true;
  std::size_t n = mdb_ole_read(mdb, col, header, piece.size());
  raw.append(piece.data(), std::min(n, piece.size()));
  // The limits are tested before each append, so the bytes kept never exceed the bound. The first
  // piece, read above, is not in the piece count, which also stops a chain of tiny pieces.
  for (int pieces = 0; (n = mdb_ole_read_next(mdb, col, header)) > 0;) {
    if (++pieces > max_long_value_pieces || raw.size() + n > max_long_value_bytes || n > piece.size()) {
      ok = false;
      break;
    }
    raw.append(piece.data(), n);
  }
  // The column outlives this call and libmdb copies into any bound buffer while fetching, so the
  // pointer must be cleared before `piece` is destroyed.
  col->bind_ptr = nullptr;
  if (!ok) return std::nullopt;
  return raw;
}

// Copies a fixed-size number out of the page. memcpy is used because a cell can start at any
// offset, aligned or not. With a 4096-byte page, a double starting at 4090 would end at 4098 and
// gives none.
template <class T>
std::optional<T> fixed_cell(const MdbHandle* mdb, const MdbColumn* col) {
  if (col->cur_value_start < 0 || std::size_t(col->cur_value_start) + sizeof(T) > MDB_PGSIZE) return std::nullopt;
  T v;
  std::memcpy(&v, mdb->pg_buf + col->cur_value_start, sizeof(T));
  return v;
}

// The value of one column of the row just fetched; none when the cell cannot be decoded.
std::optional<LegacyValue> cell_value(MdbHandle* mdb, MdbColumn* col) {
  using K = LegacyValue::Kind;
  LegacyValue v;
  // This test must stay ahead of the null test below: a yes has length 0 and would otherwise come
  // back as null.
  if (col->col_type == MDB_BOOL) {
    // A yes/no value lives in the null mask: the reader leaves a length of 0 for yes.
    v.kind = K::boolean;
    v.integer = col->cur_value_len == 0 ? 1 : 0;
    return v;
  }
  if (col->cur_value_len <= 0) return v;  // null
  const char* at = reinterpret_cast<const char*>(mdb->pg_buf) + col->cur_value_start;
  const auto fits = [&](int size) { return col->cur_value_start >= 0 && col->cur_value_start + size <= MDB_PGSIZE; };
  switch (col->col_type) {
    case MDB_BYTE: {
      auto x = fixed_cell<std::uint8_t>(mdb, col);
      if (!x) return std::nullopt;
      v.kind = K::byte;
      v.integer = *x;
      return v;
    }
    case MDB_INT: {
      auto x = fixed_cell<std::int16_t>(mdb, col);
      if (!x) return std::nullopt;
      v.kind = K::int16;
      v.integer = *x;
      return v;
    }
    case MDB_LONGINT:
    case MDB_COMPLEX: {
      auto x = fixed_cell<std::int32_t>(mdb, col);
      if (!x) return std::nullopt;
      v.kind = K::int32;
      v.integer = *x;
      return v;
    }
    case MDB_FLOAT: {
      auto x = fixed_cell<float>(mdb, col);
      if (!x) return std::nullopt;
      v.kind = K::single;
      v.real = double(*x);
      return v;
    }
    // Both types are stored as a double and differ only in the kind given. A date stays a day
    // number: 1.5 is 1899-12-31 at noon.
    case MDB_DOUBLE:
    case MDB_DATETIME: {
      auto x = fixed_cell<double>(mdb, col);
      if (!x) return std::nullopt;
      v.kind = col->col_type == MDB_DOUBLE ? K::real : K::datetime;
      v.real = *x;
      return v;
    }
    case MDB_TEXT:
      if (!fits(col->cur_value_len)) return std::nullopt;
      v.kind = K::text;
      v.text = decode_text(mdb, at, std::size_t(col->cur_value_len));
      return v;
    case MDB_MEMO: {
      auto raw = read_long_value(mdb, col);
      if (!raw) return std::nullopt;
      v.kind = K::text;
      v.text = decode_text(mdb, raw->data(), raw->size());
      return v;
    }
    // Only the kind is reported. The long-value pages are not followed, so a damaged OLE chain
    // does not cost the row its other cells.
    case MDB_BINARY:
    case MDB_OLE:
      v.kind = K::binary;
      return v;
    case MDB_MONEY:
    case MDB_NUMERIC:
    case MDB_REPID: {
      // The bytes needed depend on the type, not on the recorded length: 8 for money, 16 for an
      // identifier, 17 for a numeric.
      if (!fits(col->col_type == MDB_MONEY ? 8 : col->col_type == MDB_REPID ? 16 : 17)) return std::nullopt;
      char* s = mdb_col_to_string(mdb, mdb->pg_buf, col->cur_value_start, col->col_type, col->cur_value_len);
      v.kind = K::as_text;
      // The string is allocated by GLib, hence g_free. Without one the cell keeps the kind as_text
      // with empty text.
      if (s) {
        v.text = s;
        g_free(s);
      }
      return v;
    }
    // A column type not listed above is passed on as binary, since returning none would drop every
    // row where it has a value.
    default:
      v.kind = K::binary;
      return v;
  }
}

}  // namespace

// Owns the libmdb handle and closes it once. Being defined here, it keeps the mdbtools types out
// of the header.
struct MdbDatabase::Handle {
  MdbHandle* mdb = nullptr;
  ~Handle() {
    if (mdb) mdb_close(mdb);
  }
};

// These members are defined after Handle because unique_ptr needs the complete type to delete it.
// A moved-from database has a null handle_, so it may only be destroyed or assigned to.
MdbDatabase::MdbDatabase(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
MdbDatabase::MdbDatabase(MdbDatabase&&) noexcept = default;
MdbDatabase& MdbDatabase::operator=(MdbDatabase&&) noexcept = default;
MdbDatabase::~MdbDatabase() = default;

// The error_code overload makes a missing or unreadable path return false instead of throwing. The
// catalogue is not read here.
std::expected<MdbDatabase, std::string> MdbDatabase::open(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    return std::unexpected(i18n::translate_owned("fichier introuvable ou qui n'est pas un fichier"));
  auto handle = std::make_unique<Handle>();
  handle->mdb = mdb_open(path.c_str(), MDB_NOFLAGS);
  if (!handle->mdb) return std::unexpected(i18n::translate_owned("ce n'est pas une base Access (Jet) lisible"));
  return MdbDatabase(std::move(handle));
}

std::expected<void, std::string> MdbDatabase::load_catalog() {
  MdbHandle* mdb = handle_->mdb;
  GPtrArray* catalog = mdb_read_catalog(mdb, MDB_TABLE);
  if (!catalog) return std::unexpected(i18n::translate_owned("catalogue des tables illisible"));
  // Cleared only once the new catalogue has been read, so a failed reload leaves the earlier names
  // in place.
  names_.clear();
  for (unsigned i = 0; i < mdb->num_catalog; ++i) {
    auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
    if (entry->object_type == MDB_TABLE) names_.emplace_back(entry->object_name);
  }
  return {};
}

namespace {

// Frees the definition on every way out of the scope, including an exception thrown by a callback.
struct FreeDef {
  MdbTableDef* def;
  ~FreeDef() {
    if (def) mdb_free_tabledef(def);
  }
};

// The table of exactly that stored name with its columns read; the caller frees it.
std::expected<MdbTableDef*, std::string> read_definition(MdbHandle* mdb, const std::string& stored_name) {
  MdbCatalogEntry* entry = nullptr;
  if (mdb->catalog) {
    for (unsigned i = 0; i < mdb->num_catalog && !entry; ++i) {
      auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
      if (e->object_type == MDB_TABLE && stored_name == e->object_name) entry = e;
    }
  }
  // A catalogue that was never loaded ends here too, as a table not found. The name comparison is
  // exact, case included.
  if (!entry) return std::unexpected("table not found: " + stored_name);
  MdbTableDef* def = mdb_read_table(entry);
  if (!def) return std::unexpected(i18n::translate_owned("définition de la table illisible"));
  if (!mdb_read_columns(def)) {
    mdb_free_tabledef(def);
    return std::unexpected(i18n::translate_owned("définition de la table illisible"));
  }
  return def;
}

// Keeps the order of def->columns, the same order stream_table uses for its cells, so the value at
// index i belongs to the column at index i.
std::vector<AccessColumn> defined_columns(MdbTableDef* def) {
  std::vector<AccessColumn> defined;
  for (unsigned i = 0; i < def->num_cols; ++i) {
    auto* col = static_cast<MdbColumn*>(g_ptr_array_index(def->columns, i));
    defined.push_back({col->name, col->col_num});
  }
  return defined;
}

}  // namespace

// Reads no row: the count is the one the definition announces, which can differ from what
// stream_table delivers.
std::expected<AccessTableShape, std::string> MdbDatabase::table_shape(const std::string& stored_name) {
  MdbTableDef* def = TRY(read_definition(handle_->mdb, stored_name));
  FreeDef free_def{def};
  return AccessTableShape{defined_columns(def), std::max<std::int64_t>(0, def->num_rows)};
}

std::expected<void, std::string> MdbDatabase::stream_table(
    const std::string& stored_name, const std::function<void(const std::vector<AccessColumn>&)>& columns,
    const std::function<void(std::vector<LegacyValue>&)>& on_row) {
  MdbHandle* mdb = handle_->mdb;
  MdbTableDef* def = TRY(read_definition(mdb, stored_name));
  FreeDef free_def{def};

  std::vector<MdbColumn*> cols;
  for (unsigned i = 0; i < def->num_cols; ++i) {
    auto* col = static_cast<MdbColumn*>(g_ptr_array_index(def->columns, i));
    // With nothing bound, a fetch only records where each value lies, and cell_value does the
    // decoding.
    col->bind_ptr = nullptr;
    col->len_ptr = nullptr;
    cols.push_back(col);
  }
  // Called once and before any row, even for an empty table, so the receiver can prepare its
  // columns.
  columns(defined_columns(def));
  mdb_rewind_table(def);
  std::int64_t fetched = 0, dropped = 0;
  std::vector<LegacyValue> row;
  while (mdb_fetch_row(def)) {
    ++fetched;
    row.clear();
    row.reserve(cols.size());
    bool ok = true;
    for (MdbColumn* col : cols) {
      auto v = cell_value(mdb, col);
      if (!v) {
        ok = false;
        break;
      }
      row.push_back(std::move(*v));
    }
    // The row is passed by mutable reference and cleared before the next fetch, so the receiver
    // may move the values out but must not keep the reference.
    if (ok) on_row(row);
    else ++dropped;
  }
  // The reader passes over the rows it cannot decode without a word: the definition's row count
  // tells how many there should have been.
  const std::int64_t announced = def->num_rows;
  // With 100 rows announced, 97 fetched and 2 of those dropped, 5 are added. Fetching more than
  // announced adds nothing negative. The total runs over all the tables streamed from this object
  // and is never reset.
  skipped_ += dropped + std::max<std::int64_t>(0, announced - fetched);
  return {};
}

}  // namespace ruvarivedo::legacy
