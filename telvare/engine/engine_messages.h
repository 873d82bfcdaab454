// The engine's message codes and texts.
//
// Every status text, error and log line of the engine is named by a
// MessageCode; messageText gives its text in the flavour's characters. A code
// the table does not hold has the text " ". "^1" in a text stands for one
// argument, filled in by formatMessageText.
#ifndef TELVAR_ENGINE_MESSAGES_H
#define TELVAR_ENGINE_MESSAGES_H

#include "common/text.h"

namespace engine {

enum MessageCode {
  MSG_JOB_START = 320,
  MSG_JOB_OK = 321,
  MSG_JOB_FAILED = 322,
  MSG_JOB_CANCELED = 323,
  MSG_SYNC_STARTED = 330,
  MSG_SYNC_ENDED = 331,
  MSG_SYNC_CANCELED = 332,
  MSG_CANCELING = 333,
  MSG_PREPARING = 340,
  MSG_SENDING = 341,
  MSG_AWAITING_REPLY = 342,
  MSG_APPLYING = 343,
  MSG_SYNC_RESUMED = 350,
  MSG_SYNC_FAILED = 351,
  MSG_IN_PROGRESS = 352,
  MSG_SYNCHRONIZING = 353,
  MSG_SET_FAILED = 354,
  MSG_SET_CANCELED = 355,
  MSG_SUBSCRIPTION = 356,
  MSG_CANCEL_POLL = 360,
  MSG_USER_ID_REQUIRED = 391,
  MSG_ASK_RESUME = 392,
  MSG_DOWNLOADING = 393,
  MSG_CONFIGURATION = 394,
  MSG_TIME_FORMAT = 395,
  MSG_RETRY = 396,
  MSG_CONTINUE_WAIT = 397,
  MSG_ERRORS_IN_LOG = 398,
};

// The text of a code; " " for a code without one. Never NULL.
const tchar* messageText(int code);

// The code's text with its first "^1" replaced by the argument; empty when
// the text has no "^1".
text::tstring formatMessageText(int code, text::tstring_view argument);

}  // namespace engine

#endif
