// The desktop flavour's own platform hooks (see platform_hooks.h): the
// native charset, the default device ID and the socket waits over
// platform/net. The CE flavour's are in the Windows CE platform layer,
// platform/wince.
#include <chrono>

#include "common/text.h"
#include "platform/net/net.h"
#include "platform/sys/platform_hooks.h"

namespace {

// Desktop socket waits last the time-out in whole seconds.
std::chrono::microseconds wholeSeconds(unsigned timeout) {
  return std::chrono::seconds(timeout / static_cast<unsigned>(getTicksPerSecond()));
}

}  // namespace

int getNativeCharset() { return 2252; }

int makeDeviceId(tchar* deviceId) {
  text::copyBounded(deviceId, DEVICE_ID_CHARS, T("222"));
  return 0;
}

int recvWithTimeout(int socket, char* buffer, int length, int flags, unsigned timeout) {
  return netReceiveWithin(socket, buffer, length, flags, wholeSeconds(timeout));
}

int sendWithTimeout(int socket, const char* data, int length, int flags, unsigned timeout) {
  return netSendWithin(socket, data, length, flags, wholeSeconds(timeout));
}
