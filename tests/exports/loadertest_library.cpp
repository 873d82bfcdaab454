// A library for the loader tests: two entry points, one answering which
// flavour it was built as, and one unlisted function that must stay hidden.
#include "common/tchar.h"

extern "C" {
const char* loaderTestFlavour() { return TELVAR_FLAVOUR_SUFFIX[0] == '\0' ? "desktop" : "ce"; }
int loaderTestAnswer() { return 42; }
int loaderTestHidden() { return 7; }
}
