#include "campaign/store/file/log_copy.hpp"

#include <system_error>

namespace ruvarivedo::store {

LogCopy::LogCopy(sqlite::Connection conn) : conn_(std::move(conn)) {}

std::shared_ptr<LogCopy> LogCopy::start(const std::filesystem::path& work_path) {
  auto conn = sqlite::Connection::open(work_path, SQLITE_OPEN_READWRITE);
  if (!conn) return nullptr;
  auto copy = std::make_shared<LogCopy>(std::move(*conn));
  try {
    copy->thread_ = std::thread([c = copy.get()] { c->run(); });
  } catch (const std::system_error&) {
    return nullptr;
  }
  std::unique_lock l(copy->m_);
  copy->cv_.wait(l, [&] { return copy->begun_; });
  return copy;
}

void LogCopy::run() {
  // A connection knows the file's log once it has read the file.
  (void)conn_.query_int64("PRAGMA schema_version");
  {
    std::lock_guard g(m_);
    begun_ = true;
  }
  cv_.notify_all();
  // Passive: it waits for no reader or writer, and copies what no reader still needs from the log.
  (void)sqlite3_wal_checkpoint_v2(conn_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  {
    std::lock_guard g(m_);
    over_ = true;
  }
  cv_.notify_all();
}

void LogCopy::wait() {
  std::unique_lock l(m_);
  cv_.wait(l, [&] { return over_; });
}

LogCopy::~LogCopy() {
  if (!thread_.joinable()) return;
  sqlite3_interrupt(conn_.handle());
  thread_.join();
}

}  // namespace ruvarivedo::store
