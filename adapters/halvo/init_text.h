// The initialization text that the engine hands to vostInitialize:
// "id=<entry id>;subs=<name>;st=<type>;op=<operation>".
#ifndef TELVAR_HALVO_INIT_TEXT_H
#define TELVAR_HALVO_INIT_TEXT_H

#include "common/text.h"

namespace halvo {

// The room of the id and subscription fields, terminator included.
inline constexpr size_t kIdCapacity = 30;
inline constexpr size_t kSubscriptionCapacity = sizeof(tchar) == 1 ? 22 : 20;

struct InitParams {
  text::tstring id;            // the file entry's id, at most kIdCapacity - 1
  text::tstring subscription;  // at most kSubscriptionCapacity - 1
};

// Reads the pairs "key=value" separated by ";": blanks before a key are
// skipped, a pair without "=" ends the text, keys are compared without regard
// to case. "id" and "subs" are kept (cut to their fields); other keys ("st",
// "op") are ignored.
InitParams parseInitText(text::tstring_view initText);

}  // namespace halvo

#endif
