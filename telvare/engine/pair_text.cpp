// Pair texts and resume texts: see pair_text.h.
#include "telvare/engine/pair_text.h"

#include <algorithm>
#include <climits>
#include <iterator>

#include "telvare/engine/config_store.h"

namespace engine {

// Reads an optional sign, then digits until the first non-digit, so "12ab" gives 12 and "+" or ""
// gives 0. The magnitude is held at most INT_MAX + 1, which leaves exactly INT_MIN after negation
// and is cut to INT_MAX when positive; "-99999999999" gives INT_MIN.
int parseDecimal(text::tstring_view s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  long long value = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    value = value * 10 + (s[i] - '0');
    // Capping on every step keeps the long long from overflowing on any number of digits.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

namespace {

// The longest resume text: four 16-bit numbers and a task of 30 characters,
// with their keys (91 characters).
constexpr size_t kLongestResumeText = 96;

// Writes the resume text of r into room for its longest form; returns its
// length.
size_t writeResumeText(const ResumeRecord& r, tchar (&room)[kLongestResumeText]) {
  tchar* p = room;
  auto put = [&](text::tstring_view s) { p = std::copy(s.begin(), s.end(), p); };
  auto number = [&](text::tstring_view key, int value) {
    put(key);
    p = text::writeInt(p, value);
    *p++ = ';';
  };
  // With state 0 or -1 no number is written at all, not even mode, session or message.
  if (r.state != 0 && r.state != -1) {
    if (r.mode != -1) number(T("mode="), r.mode);
    number(T("state="), r.state);
    if (r.session != -1) number(T("session="), r.session);
    if (r.message != -1) number(T("message="), r.message);
  }
  // The task array may be full with no terminator, so its length is bounded by the array's size.
  size_t taskLength = text::boundedLength(r.task, std::size(r.task));
  if (taskLength > 0) {
    put(T("task="));
    put(text::tstring_view(r.task, taskLength));
    *p++ = ';';
  }
  return static_cast<size_t>(p - room);
}

}  // namespace

text::tstring formatResumeText(const ResumeRecord& r, size_t limit) {
  tchar room[kLongestResumeText];
  size_t length = writeResumeText(r, room);
  // A limit of 0 means no cut; a limit of 100 keeps at most 99 characters, leaving room for a
  // terminator in the caller's field.
  if (limit > 0 && length > limit - 1) length = limit - 1;
  return text::tstring(room, length);
}

void setResumeText(std::span<tchar> field, const ResumeRecord& r) {
  tchar room[kLongestResumeText];
  setField(field, text::tstring_view(room, writeResumeText(r, room)));
}

ResumeRecord parseResumeText(text::tstring_view source) {
  ResumeRecord r{};
  // Starts every number at -1 so a key that is absent reads as "not given"; the task stays
  // zero-filled.
  r.session = r.mode = r.state = r.message = -1;
  text::forEachPair(source, kEnginePairRules, [&](text::tstring_view key, text::tstring_view value) {
    // Every value is parsed as a number first, even for the task, whose number is simply not used.
    int16_t number = static_cast<int16_t>(parseDecimal(value));
    if (keyIs(key, T("mode"))) r.mode = number;
    else if (keyIs(key, T("state"))) r.state = number;
    else if (keyIs(key, T("session"))) r.session = number;
    else if (keyIs(key, T("message"))) r.message = number;
    else if (keyIs(key, T("task"))) text::copyZeroFilled(r.task, std::size(r.task), value);
  });
  return r;
}

}  // namespace engine
