// The log view of telvarcli; see log_view.h. The engine flushes every log
// line as it writes it, so the file read here is complete.
#include "clients/telvarcli/log_view.h"

#include <cstdio>

#include "clients/telvarcli/console.h"
#include "platform/sys/sys.h"

void PrintLog() {
  console::printHeader(texts::kLogFile);
  if (std::FILE* log = std::fopen(hostPath(texts::kLogFilePath).c_str(), "r")) {
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, log)) > 0) console::print(std::string_view(chunk, n));
    std::fclose(log);
  }
  console::print(texts::kScreenEnd);
}
