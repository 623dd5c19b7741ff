#pragma once
// The copying of the campaign's write-ahead log back into its file (a checkpoint) on a thread and a
// connection of its own, once a write of many pages (a sending's results) is committed: the command
// that wrote them answers without waiting for hundreds of megabytes to reach the disk. Nothing
// waits for it: the campaign's readers and writers go on meanwhile (the copy takes only what was
// committed when it began), and a copy tried on the campaign's own connection meanwhile gives way
// at once, leaving the rest to a later one. Until copied, the pages are read from the log, as
// SQLite always reads them; a copy cut short (its document closed, the process stopped) loses
// nothing.
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "campaign/store/sqlite/sqlite.hpp"

namespace ruvarivedo::store {

class LogCopy {
 public:
  // Begins copying the log of the working copy at `work_path`; none when no connection or thread
  // could be had (the campaign's connection then copies the log as it always does). Returns once
  // the copy runs, so that it comes before the caller's next commit.
  static std::shared_ptr<LogCopy> start(const std::filesystem::path& work_path);
  LogCopy(const LogCopy&) = delete;
  LogCopy& operator=(const LogCopy&) = delete;
  // Cuts the copy short and waits for its thread.
  ~LogCopy();
  // Waits until the copy is over: for one who needs the whole log in the file.
  void wait();

  explicit LogCopy(sqlite::Connection conn);

 private:
  void run();
  sqlite::Connection conn_;
  std::mutex m_;
  std::condition_variable cv_;
  bool begun_ = false, over_ = false;
  std::thread thread_;  // last: started once the rest is set up
};

}  // namespace ruvarivedo::store
