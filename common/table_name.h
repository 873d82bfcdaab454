// The device database engine's rule for a plain table name, for callers that
// put a table name into SQL text or a file name: letters, digits and
// "_ $ # @", not starting with a digit or '$', at most 24 characters.
// Anything else ("../x", "T; drop table U", a quoted name) is refused
// before it reaches a statement or a path.
//
// And the one rule for which table a name refers to (TableLookup): a table
// keeps the name it was created with, spelled as its storage files spell it.
// A name written without double quotes is not case sensitive, as in SQL:
// "items", "ITEMS" and "Items" name the same table. A name in double quotes
// is: it names only the table spelled exactly so.
#ifndef TELVAR_COMMON_TABLE_NAME_H
#define TELVAR_COMMON_TABLE_NAME_H

#include <cstddef>
#include <string>
#include <string_view>

#include "common/text.h"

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

// Whether a written name (in double quotes or not) names the table whose
// name is `stored`.
template <typename Char>
bool names(std::basic_string_view<Char> written, bool quoted, std::basic_string_view<Char> stored) {
  return quoted ? written == stored : text::equalsNoCaseAscii(written, stored);
}

// Finds the table a written name refers to among the names of the tables
// that exist, offered one by one. The table spelled exactly as written wins;
// else, for a name without quotes, the one table whose name differs only in
// case. Two or more of those and none spelled exactly so: the name is
// ambiguous and refers to none of them, so that no lookup picks one by
// chance (a quoted name, or the exact spelling, still reaches each).
template <typename Char>
class TableLookup {
 public:
  TableLookup(std::basic_string_view<Char> written, bool quoted) : written_(written), quoted_(quoted) {}

  void offer(std::basic_string_view<Char> stored) {
    if (exact_) return;
    if (stored == written_) {
      exact_ = true;
      match_.assign(stored);
    } else if (!quoted_ && names<Char>(written_, false, stored) && ++caseVariants_ == 1) {
      match_.assign(stored);
    }
  }

  bool found() const { return exact_ || caseVariants_ == 1; }
  bool ambiguous() const { return !exact_ && caseVariants_ > 1; }
  // The table's name as stored. REQUIRES: found().
  const std::basic_string<Char>& name() const { return match_; }

 private:
  std::basic_string<Char> written_;
  bool quoted_;
  bool exact_ = false;
  int caseVariants_ = 0;
  std::basic_string<Char> match_;
};

}  // namespace table_name

#endif
