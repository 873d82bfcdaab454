// The "key=value;key=value" texts of the system: the engine's subscription,
// adapter and resume parameters, and the initialization text a plug-in gets
// from the engine. One reader serves them all; where the readers of the
// engine and of the file adapter differ, a rule says which way to go.
//
// Header-only, so that a plug-in reads these texts without linking the
// engine.
#ifndef TELVAR_COMMON_PAIR_TEXT_H
#define TELVAR_COMMON_PAIR_TEXT_H

#include "common/text.h"

namespace text {

struct PairRules {
  // Blanks skipped before a key: the space, and also the tab when set.
  bool tabIsBlank = false;
  // Where a key ends. Clear: at the '=' of its own pair, and a pair without
  // '=' ends the text. Set: at the next '=' of the text, even when a ';'
  // comes first (the key then holds that ';' and matches no name).
  bool keyRunsToNextEquals = false;
};

// Calls visit(key, value) for every pair of source, in order: blanks before a
// key are skipped, the key runs to the '=', the value from there to the next
// ';' or the end of the text (a final ';' may be missing). A value may hold
// further '='. The views point into source.
template <typename Visit>
void forEachPair(tstring_view source, const PairRules& rules, Visit visit) {
  auto isBlank = [&](tchar c) { return c == ' ' || (rules.tabIsBlank && c == '\t'); };
  size_t at = 0;
  while (at < source.size()) {
    while (at < source.size() && isBlank(source[at])) ++at;
    size_t equals = source.find('=', at);
    if (equals == tstring_view::npos) break;
    if (!rules.keyRunsToNextEquals && source.substr(at, equals - at).find(';') != tstring_view::npos) break;
    size_t end = source.find(';', equals);
    if (end == tstring_view::npos) end = source.size();
    visit(source.substr(at, equals - at), source.substr(equals + 1, end - equals - 1));
    at = end + 1;
  }
}

}  // namespace text

#endif
