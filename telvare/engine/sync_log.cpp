// The engine's log file: see sync_log.h.
#include "telvare/engine/sync_log.h"

#include <unistd.h>

#include "telvare/engine/engine_messages.h"
#include "common/printable_text.h"
#include "common/telvare.h"
#include "common/version.h"
#include "platform/sys/platform_hooks.h"

namespace engine {

namespace {

// The && chain stops at the first mismatch, so a string shorter than four characters is never read
// past its terminating NUL.
bool beginsWithIdentifier(const tchar* s) {
  return s != nullptr && s[0] == 'K' && s[1] == 'R' && s[2] == 'T' && s[3] == 'C';
}

// Only 0 to 9 get a leading zero, and only when twoDigits is set, so minute 5 gives "05" while
// month 5 stays "5".
void appendDigits(text::tstring& out, int value, bool twoDigits) {
  if (twoDigits && value >= 0 && value < 10) out.push_back('0');
  text::appendInt(out, value);
}

}  // namespace

text::tstring formatTimeText(text::tstring_view pattern, const LocalTime& time) {
  text::tstring out;
  for (tchar c : pattern) {
    switch (c) {
      case 'm': appendDigits(out, time.month, false); break;
      case 'd': appendDigits(out, time.day, false); break;
      case 'y': appendDigits(out, time.year, false); break;
      case 'h': appendDigits(out, time.hour, true); break;
      case 't': appendDigits(out, time.minute, true); break;
      case 's': appendDigits(out, time.second, true); break;
      default: out.push_back(c);
    }
  }
  return out;
}

// The message's own identifier wins, then the code's text; otherwise one is built from the code,
// so code 301 with "disk full" gives "KRTC301I: disk full".
text::tstring buildLogLine(int code, const tchar* message, const LocalTime& time) {
  text::tstring line = formatTimeText(messageText(MSG_TIME_FORMAT), time);
  line.push_back(' ');
  const tchar* codeText = messageText(code);
  if (beginsWithIdentifier(message)) {
    line += message;
  } else if (beginsWithIdentifier(codeText)) {
    line += codeText;
  } else {
    line += T("KRTC");
    if (code == 0) {
      line += T("000D: ");
    } else if (code == 1 || code == 2) {
      line += T("000I: ");
    } else if (code == -1) {
      line += T("???E: ");
    } else if (code == -2) {
      line += T("000E: ");
    } else if (code > 0) {
      line += text::formatInt<tchar>(code) + T("I: ");
    } else {
      // The code is widened before negation so the most negative int turns positive without
      // overflow; -301 gives "KRTC301E: ".
      line += text::formatInt<tchar>(-static_cast<long long>(code)) + T("E: ");
    }
    line += message != nullptr ? message : codeText;
  }
  // The limit cuts the whole line, time text included, not only the message.
  if (line.size() > kLogLineLimit) line.resize(kLogLineLimit);
  return line;
}

std::unique_ptr<SyncLog> SyncLog::open(const std::string& path) {
  // "a+" already creates a missing file, so the "w+" path, and with it the banner, is taken only
  // when the append open failed.
  FILE* stream = std::fopen(path.c_str(), "a+");
  bool createdEmpty = false;
  if (stream == nullptr) {
    stream = std::fopen(path.c_str(), "w+");
    createdEmpty = true;
  }
  if (stream == nullptr) {
    printIfNot(0, T("Failed to create log file"));
    return nullptr;
  }
  std::unique_ptr<SyncLog> log(new SyncLog(stream, createdEmpty));
  if (createdEmpty) log->writeBanner();
  return log;
}

SyncLog::~SyncLog() {
  if (stream_ != nullptr) std::fclose(stream_);
}

void SyncLog::truncate() {
  // The flush comes first so that buffered bytes are not written out after the cut.
  std::fflush(stream_);
  if (::ftruncate(fileno(stream_), 0) != 0) {
    printIfNot(0, T("Error opening log file"));
    dropping_ = true;
    return;
  }
  std::rewind(stream_);
  dropping_ = false;
}

// Every line passes here, whatever its text came from: a control character
// in it (the server's error code, a subscription's name) becomes '?', so
// that the line is one line of plain text, never two, and never an escape
// sequence for whoever shows the file.
void SyncLog::write(text::tstring_view line) {
  if (dropping_) return;
  const text::tstring shown = text::printable(line);
#if defined(TELVAR_CE) && TELVAR_CE
  // Each UTF-16 unit goes out low byte first; the line end is appended with an explicit length
  // because its NUL bytes would end a C-string append.
  std::string bytes;
  bytes.reserve(2 * shown.size() + 4);
  for (char16_t c : shown) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  bytes.append("\r\0\n\0", 4);
#else
  std::string bytes(shown);
  bytes.append("\r\n");
#endif
  std::fwrite(bytes.data(), 1, bytes.size(), stream_);
  std::fflush(stream_);
}

void SyncLog::writeBanner() {
  text::tstring banner = T("Veskar Kvoe SyncClient ");
  banner += text::versionText();
  // Code 1 makes the banner an information line.
  write(buildLogLine(1, banner.c_str(), localTimeNow()));
}

}  // namespace engine
