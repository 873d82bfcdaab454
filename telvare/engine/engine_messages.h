// The engine's message codes and texts.
//
// Every status text, error and log line of the engine is named by a
// MessageCode; messageText gives its text in the flavour's characters. A code
// the table does not hold has the text " ". "^1" in a text stands for one
// argument, filled in by formatMessageText.
#ifndef TELVAR_ENGINE_ENGINE_MESSAGES_H
#define TELVAR_ENGINE_ENGINE_MESSAGES_H

#include "common/message_codes.h"
#include "common/text.h"

namespace engine {

// The text of a code; " " for a code without one. Never NULL.
const tchar* messageText(int code);

// The code's text with its first "^1" replaced by the argument; empty when
// the text has no "^1".
text::tstring formatMessageText(int code, text::tstring_view argument);

}  // namespace engine

#endif
