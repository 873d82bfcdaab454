// The engine's log file "LOGDB-TELV".
//
// One line per event: the local time text, a blank, a message identifier
// "KRTCnnnX: " and the text, at most 255 characters, then the line end (CR LF
// in the 8-bit flavour; UTF-16LE "\r\n" in the UTF-16 flavour, whose whole
// file is UTF-16LE without a byte-order mark). A control character never
// reaches the file: it is written as '?', so that no text from the server
// can add a line or an escape sequence. Every line is flushed as soon as it
// is written, so a front end can read the file during a run.
#ifndef TELVAR_ENGINE_SYNC_LOG_H
#define TELVAR_ENGINE_SYNC_LOG_H

#include <cstdio>
#include <memory>
#include <string>

#include "platform/sys/sys.h"
#include "common/text.h"

namespace engine {

constexpr size_t kLogLineLimit = 255;


// The time text: the pattern's 'm', 'd', 'y' as decimal month, day and year
// without leading zeros, 'h', 't', 's' as hour, minute and second with two
// digits; every other character copied.
text::tstring formatTimeText(text::tstring_view pattern, const LocalTime& time);

// One log line without its line end, for a message code and an optional
// text (NULL for none), at the given time.
text::tstring buildLogLine(int code, const tchar* message, const LocalTime& time);

class SyncLog {
 public:
  // Opens the log file at path for appending, creating it when missing;
  // writes the banner line when the file had to be created empty. Returns
  // NULL, after printing "Failed to create log file", when it cannot be
  // opened at all.
  static std::unique_ptr<SyncLog> open(const std::string& path);
  ~SyncLog();
  SyncLog(const SyncLog&) = delete;
  SyncLog& operator=(const SyncLog&) = delete;

  // The open stream; the same stream for the life of the log.
  FILE* stream() const { return stream_; }

  // Empties the file, keeping the stream. On failure prints "Error opening
  // log file" and drops lines until the next successful truncation.
  void truncate();

  // Writes the line, its control characters as '?' (common/printable_text.h),
  // then the line end, and flushes.
  void write(text::tstring_view line);

  // Writes the banner: "Veskar Kvoe SyncClient 7.2.1" as an information line.
  void writeBanner();

  // True when the last open was made with an empty file.
  bool createdEmpty() const { return createdEmpty_; }

 private:
  SyncLog(FILE* stream, bool createdEmpty) : stream_(stream), createdEmpty_(createdEmpty) {}
  FILE* stream_;
  bool createdEmpty_;
  bool dropping_ = false;
};

}  // namespace engine

#endif
