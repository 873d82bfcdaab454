// The Windows CE remote interface on the desktop, standing in for the three
// calls of the remote library that the Windows CE installer makes and for
// the wait on the connection's event. What the "handheld" answers comes
// from a script file named by TELVAR_RAPI (its format is in README.md):
// the start's result, when the connection's event is signalled (or never),
// the result left in the start record, and the handheld's OS version or a
// failure to read it.
#ifndef TELVAR_PLATFORM_RAPI_H
#define TELVAR_PLATFORM_RAPI_H

#include <cstdint>

namespace rapi {

// The start record. The caller sets `size` to 12; the call fills in the
// event and, once the event is signalled, the connection's result.
struct RapiInit {
  uint32_t size;
  uint32_t event;  // the connection's event, for waitForEvent
  int32_t result;  // negative: the connection failed
};
static_assert(sizeof(RapiInit) == 12, "the start record is 12 bytes");

// The OS version record. The caller sets `size` to 148.
struct CeOsVersionInfo {
  uint32_t size;
  uint32_t majorVersion;
  uint32_t minorVersion;
  uint32_t buildNumber;
  uint32_t platformId;
  char16_t servicePack[64];
};
static_assert(sizeof(CeOsVersionInfo) == 148, "the version record is 148 bytes");

// The results of a wait.
constexpr uint32_t kWaitSignalled = 0;
constexpr uint32_t kWaitTimeout = 0x102;

// A result for a record whose size field is wrong.
constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80070057);

// Starts connecting to the handheld. Returns the script's start result
// (negative: failure), or kInvalidArgument when init->size is not 12.
int32_t ceRapiInitEx(RapiInit* init);

// Waits up to `milliseconds` for the event of the last start: kWaitSignalled
// when it is signalled within that time, else kWaitTimeout. The script may
// shorten every wait (its "wait" line), so tests need not wait 5 seconds.
uint32_t waitForEvent(uint32_t event, uint32_t milliseconds);

// Reads the handheld's OS version. Returns false when the script says the
// version cannot be read, or when info->size is not 148.
bool ceGetVersionEx(CeOsVersionInfo* info);

// Ends the connection. Returns 0.
int32_t ceRapiUninit();

}  // namespace rapi

#endif
