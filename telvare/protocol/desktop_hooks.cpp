// The desktop flavour's platform hooks (see platform_hooks.h) over
// platform/net and platform/sys. Built into telvar_protocol only; the CE
// flavour's are in telvare/wince.
#include <chrono>

#include "platform/net/net.h"
#include "telvare/protocol/platform_hooks.h"
#include "platform/sys/sys.h"
#include "common/text.h"

namespace {

// Desktop socket waits last the time-out in whole seconds.
std::chrono::microseconds wholeSeconds(unsigned timeout) {
  return std::chrono::seconds(timeout / static_cast<unsigned>(getTicksPerSecond()));
}

}  // namespace

int makeDeviceId(tchar* deviceId) {
  text::copyBounded(deviceId, DEVICE_ID_CHARS, T("222"));
  return 0;
}

int getDeviceIdLocked() { return 0; }

int getTicksPerSecond() { return 1000; }

void getMemoryStatus(int, unsigned* available, int* total) { memoryStatus32(available, total); }

int recvWithTimeout(int socket, char* buffer, int length, int flags, unsigned timeout) {
  return netReceiveWithin(socket, buffer, length, flags, wholeSeconds(timeout));
}

int sendWithTimeout(int socket, const char* data, int length, int flags, unsigned timeout) {
  return netSendWithin(socket, data, length, flags, wholeSeconds(timeout));
}
