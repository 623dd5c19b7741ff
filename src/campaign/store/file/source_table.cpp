#include "campaign/store/file/source_table.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <map>
#include <mutex>

#include "platform/private_files.hpp"

namespace ruvarivedo::store {

// Each mapping covers the file from a page to the file's length when it was made. The file only
// ever holds whole cells, so a cell that begins inside a mapping ends inside it, and the views
// handed out stay valid while the table lives. Reading many cells, the mapped pages belong to the
// file: the system can take them back, they are not the process's own memory.
struct CellSpill::Mapping {
  struct Span {
    const char* at;
    std::uint64_t length;  // from the span's start
  };
  std::mutex mutex;
  std::map<std::uint64_t, Span> spans;  // by the file offset each begins at
  std::deque<std::string> copies;       // cells read whole where mapping failed
};

CellSpill::~CellSpill() {
  if (mappings_)
    for (const auto& [start, span] : mappings_->spans) ::munmap(const_cast<char*>(span.at), span.length);
  if (fd_ >= 0) ::close(fd_);
}

bool CellSpill::append(std::string_view bytes) {
  if (failed_) return false;
  if (fd_ < 0) {
    auto fd = platform::open_private_scratch_file();
    if (!fd) return !(failed_ = true);
    fd_ = *fd;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(size_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return !(failed_ = true);  // a full disk: what was written stays, the rest in memory
    done += static_cast<std::size_t>(n);
  }
  size_ += bytes.size();
  return true;
}

std::string_view CellSpill::view(std::uint64_t begin, std::uint64_t end) const {
  if (!mappings_) mappings_ = std::make_unique<Mapping>();
  std::lock_guard lock(mappings_->mutex);
  auto& spans = mappings_->spans;
  if (auto it = spans.upper_bound(begin); it != spans.begin()) {
    --it;
    if (end <= it->first + it->second.length) return {it->second.at + (begin - it->first), end - begin};
  }
  static const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::uint64_t start = begin / page * page;
  void* at = ::mmap(nullptr, size_ - start, PROT_READ, MAP_PRIVATE, fd_, static_cast<off_t>(start));
  if (at != MAP_FAILED) {
    spans[start] = {static_cast<const char*>(at), size_ - start};
    return {static_cast<const char*>(at) + (begin - start), end - begin};
  }
  std::string& copy = mappings_->copies.emplace_back(end - begin, '\0');
  for (std::size_t done = 0; done < copy.size();) {
    const ssize_t n = ::pread(fd_, copy.data() + done, copy.size() - done, static_cast<off_t>(begin + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return copy;
}

void CellSpill::drop_pages() const {
  if (!mappings_) return;
  std::lock_guard lock(mappings_->mutex);
  for (const auto& [start, span] : mappings_->spans) ::madvise(const_cast<char*>(span.at), span.length, MADV_DONTNEED);
}

void CellRows::spill_text() {
  if (!spill) spill = std::make_shared<CellSpill>();
  // Only the table that made the file writes to it (copies have no spill_at).
  if (spill->append(text)) {
    spilled += text.size();
    text.clear();
  } else {
    spill_at = SpillAt();  // no room for the file: memory it is
  }
}

std::vector<std::string> CellRows::take_first_row() {
  std::vector<std::string> first;
  if (firsts.empty()) return first;
  const std::size_t width = row_size(0), n = stored_end(0);
  for (std::size_t c = 0; c < width; ++c) first.emplace_back(cell(0, c));
  const std::uint64_t cut = n ? ends[n - 1] : origin;
  ends.erase(ends.begin(), ends.begin() + static_cast<std::ptrdiff_t>(n));
  if (sparse()) cols.erase(cols.begin(), cols.begin() + static_cast<std::ptrdiff_t>(n));
  firsts.erase(firsts.begin());
  for (auto& f : firsts) f -= n;
  if (spilled) {
    origin = cut;  // the file keeps the header's bytes
    return first;
  }
  // The header row is small next to the rest: moving the rest down once is cheaper than keeping
  // an offset in every access.
  text.erase(0, cut);
  for (auto& e : ends) e -= cut;
  return first;
}

}  // namespace ruvarivedo::store
