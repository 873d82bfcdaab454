// Printing and native charset for both flavours: see sys.h.
#include "sys.h"

#include <bit>
#include <cstdio>
#include <string>

#include "text.h"

void printIfNot(int condition, const tchar* message) {
  if (condition != 0) return;
  std::string line = text::toNarrow(text::tstring_view(message, text::length(message)));
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

int getNativeCharset() {
#if defined(TELVAR_CE) && TELVAR_CE
  return std::endian::native == std::endian::big ? 1013 : 1014;
#else
  return 2252;
#endif
}
