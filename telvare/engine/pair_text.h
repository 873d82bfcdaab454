// The engine's parameter and resume texts: "key=value;key=value;", read by
// text::forEachPair (common/pair_text.h) with the engine's rules (blanks
// before a key are spaces only; a pair without "=" ends the text).
#ifndef TELVAR_ENGINE_PAIR_TEXT_H
#define TELVAR_ENGINE_PAIR_TEXT_H

#include <span>

#include "common/adapter_plugin.h"
#include "common/pair_text.h"
#include "common/text.h"

namespace engine {

// The engine's reading of every pair text it is given.
constexpr text::PairRules kEnginePairRules{};

// True when a pair's key is the name, without regard to ASCII case.
inline bool keyIs(text::tstring_view key, const tchar* name) {
  return text::equalsNoCaseAscii(key, text::tstring_view(name));
}

// The resume text of a ResumeRecord: "mode=..;state=..;session=..;message=..;"
// (numbers left out when -1; nothing of them when state is 0 or -1), then
// "task=..;" when a task is named. Cut to limit - 1 characters.
text::tstring formatResumeText(const ResumeRecord& record, size_t limit = 100);

// Sets a text field to the resume text of record, as setField does.
void setResumeText(std::span<tchar> field, const ResumeRecord& record);

// Reads a resume text: keys compared without regard to case, numbers as
// decimal into 16 bits, the task cut to 29 characters; numbers not given are
// -1 and a task not given is empty.
ResumeRecord parseResumeText(text::tstring_view source);

// The leading decimal number of a text (optional sign, digits), 0 when none;
// clamped to the range of an int.
int parseDecimal(text::tstring_view value);

}  // namespace engine

#endif
