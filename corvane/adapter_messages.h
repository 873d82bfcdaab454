// The texts that the configuration adapter reports to the engine's listener,
// each with code -2 and flags 0 (which fails the configuration subscription),
// and the server's error codes with the text each one is reported as.
#ifndef TELVAR_CORVANE_ADAPTER_MESSAGES_H
#define TELVAR_CORVANE_ADAPTER_MESSAGES_H

#include "common/tchar.h"

namespace corvane::adapter_messages {

// A store can be neither opened nor created.
inline constexpr const tchar* kConfigStoreFailed = T("KRTC100E: Failed to open Config DB");
inline constexpr const tchar* kMiscStoreFailed = T("KRTC101E: Failed to open Misc DB");
inline constexpr const tchar* kFilesStoreFailed = T("KRTC102E: Failed to open File DB");
// The request was asked for with a mode other than synchronize or refresh.
inline constexpr const tchar* kUnexpectedMode = T("KRTC103E: Enexpected sync mode");
// A property value does not fit its record field (it is cut).
inline constexpr const tchar* kStringTooLong = T("KRTC104E: String is too long");
// The work buffer cannot be allocated.
inline constexpr const tchar* kNoWorkBuffer = T("KRTC115E: Failed to allocate work buffer for config synchronization");

// A server error code and the text it is reported as. Codes are compared
// exactly; a code not in the table is reported as its own text.
struct ServerError {
  const tchar* code;
  const tchar* message;
};

inline constexpr ServerError kServerErrors[] = {
    {T("zant.invalid_user/password"), T("KRTC107E: Server reported invalid user or password")},
    {T("zant.no_permission_to_sync"), T("KRTC108E: Server reported user or device not enabled")},
    {T("zant.invalid_deviceName/uniqueId"), T("KRTC109E: Server reported invalid device ID")},
    {T("zant.client_registration_failed"), T("KRTC110E: Server failed to register this client")},
    {T("zant.device_registration_failed"), T("KRTC111E: Server failed to register this device")},
    {T("zant.device_does_not_belong_to_client"),
     T("KRTC112E: Server reported this device is not registered to this client")},
    {T("zant.new_client_registered"), T("KRTC113E: Server reported new client must be enabled first")},
    {T("zant.unhandled_exception"), T("KRTC114E: Server encountered an unexpected error")},
};

}  // namespace corvane::adapter_messages

#endif
