// The initialization text of the file adapter: see init_text.h.
#include "adapters/halvo/init_text.h"

namespace halvo {

namespace {

text::tstring cut(text::tstring_view value, size_t capacity) {
  return text::tstring(value.substr(0, capacity - 1));
}

}  // namespace

InitParams parseInitText(text::tstring_view source) {
  InitParams params;
  size_t at = 0;
  while (at < source.size()) {
    while (at < source.size() && (source[at] == ' ' || source[at] == '\t')) ++at;
    size_t equals = source.find('=', at);
    if (equals == text::tstring_view::npos) break;
    size_t end = source.find(';', equals);
    bool lastPair = end == text::tstring_view::npos;
    if (lastPair) end = source.size();
    text::tstring_view key = source.substr(at, equals - at);
    text::tstring_view value = source.substr(equals + 1, end - equals - 1);
    if (text::equalsNoCaseAscii(key, text::tstring_view(T("id")))) {
      params.id = cut(value, kIdCapacity);
    } else if (text::equalsNoCaseAscii(key, text::tstring_view(T("subs")))) {
      params.subscription = cut(value, kSubscriptionCapacity);
    }
    if (lastPair) break;
    at = end + 1;
  }
  return params;
}

}  // namespace halvo
