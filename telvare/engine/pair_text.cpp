// Pair texts and resume texts: see pair_text.h.
#include "telvare/engine/pair_text.h"

#include <climits>

namespace engine {

std::vector<TextPair> parsePairs(text::tstring_view source) {
  std::vector<TextPair> pairs;
  size_t at = 0;
  while (at < source.size()) {
    while (at < source.size() && source[at] == ' ') ++at;
    if (at >= source.size()) break;
    size_t end = source.find(';', at);
    if (end == text::tstring_view::npos) end = source.size();
    text::tstring_view pair = source.substr(at, end - at);
    size_t equals = pair.find('=');
    if (equals == text::tstring_view::npos) break;
    pairs.emplace_back(text::tstring(pair.substr(0, equals)), text::tstring(pair.substr(equals + 1)));
    at = end + 1;
  }
  return pairs;
}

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

text::tstring formatResumeText(const ResumeRecord& r, size_t limit) {
  text::tstring out;
  auto number = [&](const tchar* key, int value) {
    out += key;
    out += text::formatInt<tchar>(value);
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
    out += T("task=");
    out.append(r.task, taskLength);
    out.push_back(';');
  }
  if (limit > 0 && out.size() > limit - 1) out.resize(limit - 1);
  return out;
}

ResumeRecord parseResumeText(text::tstring_view source) {
  ResumeRecord r{};
  r.session = r.mode = r.state = r.message = -1;
  for (const TextPair& pair : parsePairs(source)) {
    text::tstring_view key = pair.first;
    auto is = [&](const tchar* name) { return text::equalsNoCaseAscii(key, text::tstring_view(name)); };
    int16_t value = static_cast<int16_t>(parseDecimal(pair.second));
    if (is(T("mode"))) r.mode = value;
    else if (is(T("state"))) r.state = value;
    else if (is(T("session"))) r.session = value;
    else if (is(T("message"))) r.message = value;
    else if (is(T("task"))) text::copyBounded(r.task, 30, text::tstring_view(pair.second));
  }
  return r;
}

}  // namespace engine
