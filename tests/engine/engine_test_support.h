// Helpers shared by the engine's tests: flavour-neutral text and the paths
// of the engine's files in the data folder.
#ifndef TELVAR_TESTS_ENGINE_SUPPORT_H
#define TELVAR_TESTS_ENGINE_SUPPORT_H

#include <string>

#include "tests/support/scratch_folder.h"
#include "common/text.h"

inline text::tstring tx(const char* s) { return text::fromNarrow(s); }

template <size_t N>
std::string narrow(const tchar (&field)[N]) {
  return text::toNarrow(text::tstring_view(field, text::boundedLength(field, N)));
}

inline std::string narrow(const tchar* s) { return text::toNarrow(text::tstring_view(s, text::length(s))); }

// The relative path of one of the engine's files in the data folder.
inline std::string dataFile(const char* name) {
#if TELVAR_CE
  return std::string("device/Program Files/Telvar/") + name;
#else
  return name;
#endif
}

#endif
