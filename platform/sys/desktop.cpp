// The desktop flavour's printing and native charset (see sys.h). The CE
// flavour's live in the Windows CE platform layer, telvare/wince.
#include "platform/sys/sys.h"

#include "common/text.h"

void printIfNot(int condition, const tchar* message) {
  if (condition != 0) return;
  printLine(text::toNarrow(text::tstring_view(message, text::length(message))));
}

int getNativeCharset() { return 2252; }
