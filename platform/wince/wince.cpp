// The Windows CE platform layer: see wince.h. Socket waits go through
// platform/net, the clock through platform/sys.
#include "platform/wince/wince.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <string_view>

#include "platform/net/net.h"
#include "platform/sys/sys.h"
#include "common/text.h"

namespace {

constexpr std::chrono::seconds kBaseWait{100};

// Ten decimal digits from a random source that differs between devices set
// up in the same second.
uint32_t randomSuffix() {
  // Each call builds a fresh std::random_device and takes one draw. The value is cut to 32 bits,
  // so it never has more than ten decimal digits, and %010u pads it to exactly ten.
  std::random_device source;
  return static_cast<uint32_t>(source());
}

}  // namespace

int getNativeCharset() { return std::endian::native == std::endian::big ? 1013 : 1014; }

std::chrono::microseconds receiveWaitFor(unsigned timeout) {
  // 2ULL makes the doubling 64-bit, so a timeout near UINT_MAX cannot wrap. For example, a timeout
  // of 5000 gives 100 s plus 10000 µs, a wait of 100.01 s.
  return kBaseWait + std::chrono::microseconds(2ULL * timeout);
}

std::chrono::microseconds sendWaitFor(unsigned timeout) { return kBaseWait + std::chrono::microseconds(timeout); }

int recvWithTimeout(int socket, char* buffer, int length, int flags, unsigned timeout) {
  return netReceiveWithin(socket, buffer, length, flags, receiveWaitFor(timeout));
}

int sendWithTimeout(int socket, const char* data, int length, int flags, unsigned timeout) {
  return netSendWithin(socket, data, length, flags, sendWaitFor(timeout));
}

int makeDeviceId(tchar* deviceId) {
  using namespace std::chrono;
  // The stamp is taken in UTC via gmtime_r, so the device's time zone does not change the id.
  std::time_t seconds = system_clock::to_time_t(currentTime());
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char id[64];
  // The id is 14 digits of date and time (year, month, day, hour, minute, second) followed by the
  // 10-digit random suffix, 24 characters in all, well inside id[64].
  std::snprintf(id, sizeof id, "%04d%02d%02d%02d%02d%02d%010u", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<unsigned>(randomSuffix()));
  // The id is cut to DEVICE_ID_CHARS and widened to the flavour's characters. The function returns
  // 0 whatever happens.
  text::copyBounded(deviceId, DEVICE_ID_CHARS, text::tstring_view(text::fromNarrow(id)));
  return 0;
}

char* narrowFromUnicode(const char16_t* text, char* buffer) {
  // At most NARROW_BUFFER_BYTES - 1 units are read, so the NUL-terminated result fits the buffer.
  // Each unit keeps only its low byte, so characters above 0xFF come out altered.
  std::string narrow = text::narrowLow8(std::u16string_view(text, text::boundedLength(text, NARROW_BUFFER_BYTES - 1)));
  text::copyBounded(buffer, NARROW_BUFFER_BYTES, std::string_view(narrow));
  return buffer;
}

int compareNoCase(const char* a, const char* b) {
  return text::compareNoCaseAscii(std::string_view(a), std::string_view(b));
}
