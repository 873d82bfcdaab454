// The initialization text of the file adapter: see init_text.h.
#include "adapters/halvo/init_text.h"

#include "common/pair_text.h"

namespace halvo {

namespace {

text::tstring cut(text::tstring_view value, size_t capacity) {
  return text::tstring(value.substr(0, capacity - 1));
}

// The adapter's reading of the pairs: tabs count as blanks before a key, and
// a key runs to the next '=' of the text.
constexpr text::PairRules kInitTextRules{.tabIsBlank = true, .keyRunsToNextEquals = true};

}  // namespace

InitParams parseInitText(text::tstring_view source) {
  InitParams params;
  text::forEachPair(source, kInitTextRules, [&](text::tstring_view key, text::tstring_view value) {
    if (text::equalsNoCaseAscii(key, text::tstring_view(T("id")))) {
      params.id = cut(value, kIdCapacity);
    } else if (text::equalsNoCaseAscii(key, text::tstring_view(T("subs")))) {
      params.subscription = cut(value, kSubscriptionCapacity);
    }
  });
  return params;
}

}  // namespace halvo
