// Reading a reply element's attribute as a word: the plug-ins compare the
// attributes of the server's messages (message_id, last_message, a
// description's ID) with their expected values without regard to ASCII case.
#ifndef TELVAR_COMMON_ATTRIBUTE_TEXT_H
#define TELVAR_COMMON_ATTRIBUTE_TEXT_H

#include "common/dorrit.h"
#include "common/tchar.h"
#include "common/text.h"

// True when the element has the attribute and its value equals expected,
// ASCII letters compared without regard to case. False for a missing
// attribute.
// REQUIRES: expected is NUL-terminated.
inline bool attributeEqualsNoCase(Node* element, int attribute, const tchar* expected) {
  const tchar* value = nodeGetAttribute(element, attribute);
  return value != nullptr && text::equalsNoCaseAscii(text::tstring_view(value), text::tstring_view(expected));
}

#endif
