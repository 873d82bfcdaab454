// The table of the engine's message texts: see engine_messages.h. The texts
// are the system's own and stay exactly as written, spelling included.
#include "telvare/engine/engine_messages.h"

namespace engine {

namespace {

// One row of the lookup table: a code and its text literal, which lives for the whole program.
struct MessageEntry {
  MessageCode code;
  const tchar* text;
};

// The table is searched linearly, so its order has no effect on results. If a code appeared twice,
// its first row would win. Texts with "^1" are the ones formatMessageText can fill in.
const MessageEntry kMessages[] = {
    {MSG_SYNC_STARTED, T("Synchronization started")},
    {MSG_SYNC_ENDED, T("Synchronization ended")},
    {MSG_SYNC_CANCELED, T("Synchronization canceled")},
    {MSG_CANCELING, T("Canceling Synchronization")},
    {MSG_PREPARING, T("Preparing message...")},
    {MSG_SENDING, T("Sending message...")},
    {MSG_AWAITING_REPLY, T("Awaiting server reply...")},
    {MSG_APPLYING, T("Applying server message...")},
    {MSG_SYNC_RESUMED, T("Synchronization resumed")},
    {MSG_SYNC_FAILED, T("Synchronization failed")},
    {MSG_IN_PROGRESS, T("Synchronization in progress")},
    {MSG_SYNCHRONIZING, T("Synchronizing ^1...")},
    {MSG_SET_FAILED, T("Synchronization of ^1 failed")},
    {MSG_SET_CANCELED, T("Synchronization of ^1 canceled")},
    {MSG_SUBSCRIPTION, T("Subscription ^1...")},
    {MSG_USER_ID_REQUIRED, T("User ID is required.")},
    {MSG_ASK_RESUME, T("Attempt to resume the last synchronization?")},
    {MSG_DOWNLOADING, T("Downloading file")},
    {MSG_CONFIGURATION, T("Configuration")},
    {MSG_TIME_FORMAT, T("m/d/y h:t:s")},
    {MSG_RETRY, T("Retry?")},
    {MSG_CONTINUE_WAIT, T("Continue to wait?")},
    {MSG_ERRORS_IN_LOG, T("One or more errors have occurred, please check the log.")},
    {ERR_ADAPTER_OPEN, T("KRTC300E: Failed to open adapter: ^1")},
    {ERR_ADAPTER_LOAD, T("KRTC301E: Failed to load adapter: ^1")},
    {ERR_ADAPTER_CLOSE, T("KRTC302E: Failed to close adapter: ^1")},
    {ERR_CONFIG_ABORTED, T("KRTC303E: Config sync failed - synchronization aborted.")},
    {ERR_AUTHENTICATION, T("KRTC304E: Authentication failed - synchronization aborted.")},
    {ERR_MODE_UPDATE, T("KRTC305E: Failed to update the sync mode for appication")},
    {ERR_ENCRYPTION_KEY, T("KRTC306E: Authentication failed (invalid encryption key) - synchronization aborted.")},
    {ERR_ENCRYPTION, T("KRTC307E: Encryption/decryption failed - synchronization aborted.")},
    {ERR_NO_ENCRYPTION, T("KRTC308E: Encryption not available")},
    {ERR_ENCRYPTION_LIBRARY, T("KRTC309E: Failed to open encryption library")},
    {ERR_CLIENT_VERSION, T("KRTC310E: Incompatible SyncClient version")},
    {ERR_FOLDER_IN_USE, T("KRTC311E: Another synchronization is using this folder")},
    {ERR_OPEN_CONNECTION, T("KRTC600E: Failed to open connection")},
    {ERR_CONNECT, T("KRTC601E: Failed to establish connection")},
    {ERR_SEND, T("KRTC602E: Failed to send request")},
    {ERR_RECEIVE, T("KRTC603E: Failed to receive reply")},
    {ERR_RECEIVE_TIMEOUT, T("KRTC604E: Timeout while receiving reply")},
    {ERR_ACKNOWLEDGE, T("KRTC605E: Failed to receive acknowledge")},
    {ERR_NET_OPEN, T("KRTC606E: Failed to open Net library")},
    {ERR_NET_LOAD, T("KRTC607E: Failed to load Net library")},
    {ERR_NET_CLOSE, T("KRTC608E: Failed to close Net library")},
    {ERR_RESOLVE, T("KRTC609E: Failed to resolve hostname")},
    {ERR_TRANSPORT_BUFFER, T("KRTC610E: Failed to allocate working buffer for transport")},
    {ERR_REPLY_TOO_LARGE, T("KRTC611E: Reply from server larger than the maximum message size")},
    {ERR_NETWORK, T("KRTC699E: Unknown network error")},
};

}  // namespace

// The int is compared with each row's MessageCode in turn, and the first equal code gives its
// text.
const tchar* messageText(int code) {
  for (const MessageEntry& entry : kMessages) {
    if (entry.code == code) return entry.text;
  }
  // An unknown code gets a one-space literal rather than NULL, so callers can pass the result on
  // without checking it.
  return T(" ");
}

text::tstring formatMessageText(int code, text::tstring_view argument) {
  // The text is copied, so the replacement below never touches the table.
  text::tstring message = messageText(code);
  // The placeholder is built from tchar units, so the same search works for the 8-bit and UTF-16
  // flavours alike.
  const tchar placeholder[] = {'^', '1', 0};
  size_t at = message.find(placeholder);
  // An unknown code yields " ", which has no placeholder, so both it and any placeholder-free text
  // give an empty string. For example, MSG_SYNC_STARTED returns "".
  if (at == text::tstring::npos) return text::tstring();
  // Only the first "^1" is replaced, and both of its characters are. Any "^1" inside the argument
  // stays as it is. For example, MSG_SYNCHRONIZING with "Mail" gives "Synchronizing Mail...".
  message.replace(at, 2, argument);
  return message;
}

}  // namespace engine
