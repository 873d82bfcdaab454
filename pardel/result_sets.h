// The result sets of a remote call's reply, stored in local tables of the
// device database engine through the caller's statement handle.
//
// Each result set is a DATA_ELEM holding the DATA "TableColumns" (the column
// definitions, one parenthesised column list) and the DATA "ResultSet" (the
// rows in the row-block coding, one value per column in the table's order).
// Set i goes into the table named by resultTables[i]: a NULL entry becomes
// "agent" and the statement handle plus i, a name already there "agent" and
// one more than its number; the table is dropped, created from the
// definitions, described, and the rows inserted with a prepared INSERT whose
// writes the engine does not mark as local changes.
#ifndef TELVAR_PARDEL_RESULT_SETS_H
#define TELVAR_PARDEL_RESULT_SETS_H

#include <string_view>

#include "common/dorrit.h"
#include "common/remote_query.h"

namespace pardel {

// Stores the result sets below the "ResultSets" element. Without its data
// attribute (the number of sets, decimal digits) nothing happens and 0 is
// returned. Otherwise resultSetCount becomes that number, but never more
// than the sets present; resultTables, which holds *tableEntries entries
// (none when NULL), grows to an entry per set (new entries NULL, and
// *tableEntries follows), and each set is stored in turn. A set that the
// engine refuses sets returnCode -1 and sqlState to the engine's SQLSTATE;
// a malformed set (definitions that are not one column list, a table
// without columns, a column of a type the agent cannot store, rows that are
// not whole rows of the table's columns or a value running past them) is
// refused with a printed report, leaves no table, and sets returnCode -1
// and sqlState "08S01". The next set is stored in any case. Returns -1 when
// a child of the element is not a DATA_ELEM (the sets from there on are not
// stored) or no memory was left for the names; else 0. Throws
// std::bad_alloc when memory runs out.
int readResultSets(Node* element, RemoteQuery& query, int* tableEntries);

// Leaves resultTables with exactly resultSetCount entries (NULL for none):
// the names of the `tableEntries` entries beyond them are freed and the array
// shrinks, so a caller frees resultSetCount names and the array. Also brings
// resultSetCount down to the entries there are. Never throws.
void fitResultTables(RemoteQuery& query, int tableEntries);

// Whether the column definitions are one parenthesised column list and
// nothing else: blanks, '(', the definitions, the ')' that closes the '(' and
// blanks; no ';', quote, comment or control character anywhere.
bool isOneColumnList(std::string_view definitions);

}  // namespace pardel

#endif
