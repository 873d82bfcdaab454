// A table's writer lock: see table_lock.h.
#include "platform/kvoe/table_lock.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/kvoe/data_source.h"
#include "platform/kvoe/kvoe_error.h"
#include "platform/sys/fault_point.h"

namespace kvoe {

// Turns a table name into a case-folded key and a lock file path, and claims that file with an
// exclusive FolderLock. take() tries once without waiting and waits only when the lock is busy. It
// records the outcome and errno so that refusal() can explain a failed take later.
std::string writerLockKey(std::string_view table) {
  std::string key(table);
  // Only ASCII a-z are raised, so "Parts" and "PARTS" give the same key "PARTS", while other bytes
  // stay as written.
  for (char& c : key) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return key;
}

// For example, folder "/d" and table "parts" give "/d/KvoeWRITER_PARTS.lock".
std::string writerLockPath(const std::string& folder, std::string_view table) {
  return (std::filesystem::path(folder) / ("KvoeWRITER_" + writerLockKey(table) + ".lock")).string();
}

FolderLock::Outcome TableWriterLock::take(const std::string& folder, std::string_view table,
                                          std::chrono::milliseconds wait) {
  table_ = table;
  std::error_code ignored;  // a folder that cannot be made fails the lock below
  std::filesystem::create_directories(folder, ignored);
  const std::string path = writerLockPath(folder, table);
  outcome_ = lock_.take(path, FolderLock::Mode::Exclusive);
  // With a zero wait, a busy lock answers Busy at once.
  if (outcome_ == FolderLock::Outcome::Busy && wait.count() > 0) {
    faultPoint("table-lock-busy");
    outcome_ = lock_.take(path, FolderLock::Mode::Exclusive, wait);
  }
  // Read straight after the take, before any other call can overwrite errno.
  error_ = outcome_ == FolderLock::Outcome::Failed ? errno : 0;
  return outcome_;
}

FolderLock::Outcome TableWriterLock::takeInDataSource(std::string_view dataSource, std::string_view table,
                                                      std::chrono::milliseconds wait) {
  std::string folder;
  try {
    folder = dataSourceFolder(dataSource);
  } catch (const KvoeError&) {
    table_ = table;
    outcome_ = FolderLock::Outcome::Failed;
    error_ = ENOENT;
    return outcome_;
  }
  return take(folder, table, wait);
}

std::string TableWriterLock::refusal() const {
  if (outcome_ == FolderLock::Outcome::Busy) {
    return "Another program is writing table " + table_ + ": try again when it has ended";
  }
  return "Table " + table_ + " cannot be locked for writing (" + std::strerror(error_) + ")";
}

}  // namespace kvoe
