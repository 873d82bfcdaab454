// What a "MISC1" record's definition may be before the adapter runs it. The
// definitions come from the sync server, and the engine would run any
// statement it is given; so a table record's text runs only when it is one
// CREATE TABLE of that record's own table, and an index record's only when
// it is one CREATE [UNIQUE] INDEX on a table of the subscription. Anything
// else (another statement, another table, a second statement after a ';',
// a comment that could hide one) is refused before any of it runs.
//
// The text is read as the device database engine reads its SQL: words of
// letters, digits, '_', '$', '#' and '@'; names in double quotes (a doubled
// quote stands for one); strings in single quotes; blanks between tokens.
// Only the head of the statement is judged here; the engine still parses
// the rest, and refuses what it does not take.
#ifndef TELVAR_ADAPTERS_FENWAR_DEFINITION_CHECK_H
#define TELVAR_ADAPTERS_FENWAR_DEFINITION_CHECK_H

#include <optional>

#include "common/text.h"

namespace fenwar {

// A table name as a statement writes it.
struct WrittenTableName {
  text::tstring name;   // without its quotes
  bool quoted = false;  // in double quotes: only the exact spelling names the table
};

// True when the text holds nothing but blanks: no statement at all.
bool isBlankDefinition(text::tstring_view createText);

// True when the text is one CREATE TABLE statement whose table is `table`
// (a plain identifier): written without quotes in any case, or in double
// quotes spelled exactly so. A ';' may end it; nothing may follow.
bool isOwnTableDefinition(text::tstring_view table, text::tstring_view createText);

// The table of an index definition: the text is one CREATE [UNIQUE] INDEX
// statement, and this is the table after its ON. Nothing when the text is
// anything else.
std::optional<WrittenTableName> indexDefinitionTable(text::tstring_view createText);

}  // namespace fenwar

#endif
