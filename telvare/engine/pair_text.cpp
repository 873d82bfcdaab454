// Pair texts and resume texts: see pair_text.h.
#include "telvare/engine/pair_text.h"

#include <climits>
#include <iterator>

namespace engine {

int parseDecimal(text::tstring_view s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  long long value = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    value = value * 10 + (s[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

// The longest resume text: four 16-bit numbers and a task of 30 characters,
// with their keys (91 characters).
constexpr size_t kLongestResumeText = 96;

text::tstring formatResumeText(const ResumeRecord& r, size_t limit) {
  text::tstring out;
  out.reserve(kLongestResumeText);
  auto number = [&](text::tstring_view key, int value) {
    out += key;
    text::appendInt(out, value);
    out.push_back(';');
  };
  if (r.state != 0 && r.state != -1) {
    if (r.mode != -1) number(T("mode="), r.mode);
    number(T("state="), r.state);
    if (r.session != -1) number(T("session="), r.session);
    if (r.message != -1) number(T("message="), r.message);
  }
  size_t taskLength = text::boundedLength(r.task, 30);
  if (taskLength > 0) {
    out += text::tstring_view(T("task="));
    out.append(r.task, taskLength);
    out.push_back(';');
  }
  if (limit > 0 && out.size() > limit - 1) out.resize(limit - 1);
  return out;
}

ResumeRecord parseResumeText(text::tstring_view source) {
  ResumeRecord r{};
  r.session = r.mode = r.state = r.message = -1;
  text::forEachPair(source, kEnginePairRules, [&](text::tstring_view key, text::tstring_view value) {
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
