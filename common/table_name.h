// The device database engine's rule for a plain table name, for callers that
// put a table name into SQL text or a file name: letters, digits and
// "_ $ # @", not starting with a digit or '$', at most 24 characters.
// Anything else ("../x", "T; drop table U", a quoted name) is refused
// before it reaches a statement or a path.
#ifndef TELVAR_COMMON_TABLE_NAME_H
#define TELVAR_COMMON_TABLE_NAME_H

#include <cstddef>
#include <string_view>

namespace table_name {

inline constexpr size_t kMaxLength = 24;  // the engine's limit

// The characters alone, whatever the length (a name checked against a
// field of its own size).
template <typename Char>
bool isPlainIdentifier(std::basic_string_view<Char> name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const Char c = name[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool laterOnly = (c >= '0' && c <= '9') || c == '$';
    if (!letter && c != '_' && c != '#' && c != '@' && !(i > 0 && laterOnly)) return false;
  }
  return true;
}

template <typename Char>
bool isPlain(std::basic_string_view<Char> name) {
  return name.size() <= kMaxLength && isPlainIdentifier(name);
}

}  // namespace table_name

#endif
