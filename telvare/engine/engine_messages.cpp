// The table of the engine's message texts: see messages.h. The texts are the
// system's own and stay exactly as written, spelling included.
#include "telvare/engine/engine_messages.h"

namespace engine {

namespace {

struct MessageEntry {
  int code;
  const tchar* text;
};

const MessageEntry kMessages[] = {
    {330, T("Synchronization started")},
    {331, T("Synchronization ended")},
    {332, T("Synchronization canceled")},
    {333, T("Canceling Synchronization")},
    {340, T("Preparing message...")},
    {341, T("Sending message...")},
    {342, T("Awaiting server reply...")},
    {343, T("Applying server message...")},
    {350, T("Synchronization resumed")},
    {351, T("Synchronization failed")},
    {352, T("Synchronization in progress")},
    {353, T("Synchronizing ^1...")},
    {354, T("Synchronization of ^1 failed")},
    {355, T("Synchronization of ^1 canceled")},
    {356, T("Subscription ^1...")},
    {391, T("User ID is required.")},
    {392, T("Attempt to resume the last synchronization?")},
    {393, T("Downloading file")},
    {394, T("Configuration")},
    {395, T("m/d/y h:t:s")},
    {396, T("Retry?")},
    {397, T("Continue to wait?")},
    {398, T("One or more errors have occurred, please check the log.")},
    {-300, T("KRTC300E: Failed to open adapter: ^1")},
    {-301, T("KRTC301E: Failed to load adapter: ^1")},
    {-302, T("KRTC302E: Failed to close adapter: ^1")},
    {-303, T("KRTC303E: Config sync failed - synchronization aborted.")},
    {-304, T("KRTC304E: Authentication failed - synchronization aborted.")},
    {-305, T("KRTC305E: Failed to update the sync mode for appication")},
    {-306, T("KRTC306E: Authentication failed (invalid encryption key) - synchronization aborted.")},
    {-307, T("KRTC307E: Encryption/decryption failed - synchronization aborted.")},
    {-308, T("KRTC308E: Encryption not available")},
    {-309, T("KRTC309E: Failed to open encryption library")},
    {-310, T("KRTC310E: Incompatible SyncClient version")},
    {-600, T("KRTC600E: Failed to open connection")},
    {-601, T("KRTC601E: Failed to establish connection")},
    {-602, T("KRTC602E: Failed to send request")},
    {-603, T("KRTC603E: Failed to receive reply")},
    {-604, T("KRTC604E: Timeout while receiving reply")},
    {-605, T("KRTC605E: Failed to receive acknowledge")},
    {-606, T("KRTC606E: Failed to open Net library")},
    {-607, T("KRTC607E: Failed to load Net library")},
    {-608, T("KRTC608E: Failed to close Net library")},
    {-609, T("KRTC609E: Failed to resolve hostname")},
    {-610, T("KRTC610E: Failed to allocate working buffer for transport")},
    {-699, T("KRTC699E: Unknown network error")},
};

}  // namespace

const tchar* messageText(int code) {
  for (const MessageEntry& entry : kMessages) {
    if (entry.code == code) return entry.text;
  }
  return T(" ");
}

text::tstring formatMessageText(int code, text::tstring_view argument) {
  text::tstring message = messageText(code);
  const tchar placeholder[] = {'^', '1', 0};
  size_t at = message.find(placeholder);
  if (at == text::tstring::npos) return text::tstring();
  message.replace(at, 2, argument);
  return message;
}

}  // namespace engine
