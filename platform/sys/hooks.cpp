// The platform hooks that are the same in both flavours (see
// platform_hooks.h): printing of internal trouble, the device-ID lock, the
// time-out units and the memory status.
#include "platform/sys/platform_hooks.h"

#include <climits>
#include <cstdio>
#include <new>
#include <string_view>

#include "common/text.h"
#include "platform/sys/sys.h"

namespace {

// Writes the bytes and a line end on standard output and flushes them, so
// that the line is out before anything else happens.
void writeLine(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

// The libraries call this to say that memory ran out, so it never throws.
// The 8-bit text goes out as it is; the UTF-16 text is converted to UTF-8,
// and when there is no memory for that, the low byte of each character is
// written instead (the same for the ASCII texts the libraries report).
void printIfNot(int condition, const tchar* message) noexcept {
  if (condition != 0) return;
  text::tstring_view view(message, text::length(message));
#if TELVAR_CE
  try {
    writeLine(text::utf16ToUtf8(view));
  } catch (const std::bad_alloc&) {
    for (char16_t c : view) std::fputc(c & 0xFF, stdout);
    writeLine({});
  }
#else
  writeLine(view);
#endif
}

int getDeviceIdLocked() { return 0; }

int getTicksPerSecond() { return 1000; }

void getMemoryStatus(int, unsigned* available, int* total) {
  MemoryStatus status = memoryStatus();
  *available = status.availableVirtual > UINT_MAX ? UINT_MAX : static_cast<unsigned>(status.availableVirtual);
  *total = status.totalVirtual > INT_MAX ? INT_MAX : static_cast<int>(status.totalVirtual);
}
