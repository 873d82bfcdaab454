// The log view of telvarcli; see log_view.h. The engine flushes every log
// line as it writes it, so the file read here is complete.
#include "clients/telvarcli/log_view.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "clients/telvarcli/console.h"
#include "common/engine_files.h"
#include "common/printable_text.h"
#include "platform/sys/sys.h"

// The file is shown with its control characters as '?' but for its line
// ends, so that a line written before the engine made its lines printable
// cannot drive the terminal. A chunk that ends in a CR keeps it for the next
// chunk, so that a CR LF split between two chunks stays a line end.
void PrintLog() {
  console::printHeader(texts::kLogFile);
  if (std::FILE* log = std::fopen(hostPath(std::string(".\\") + engine_files::kLog).c_str(), "r")) {
    char chunk[4096];
    std::string pending;
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, log)) > 0) {
      pending.append(chunk, n);
      bool heldCr = pending.back() == '\r';
      if (heldCr) pending.pop_back();
      console::print(text::printable(std::string_view(pending), true));
      pending = heldCr ? "\r" : "";
    }
    console::print(text::printable(std::string_view(pending), true));
    std::fclose(log);
  }
  console::print(texts::kScreenEnd);
}
