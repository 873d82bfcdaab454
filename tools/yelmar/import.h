// The import: one table recreated from its schema file and filled from its
// CSV file.
//
// The schema file "<folder><table>.sch" holds one CREATE TABLE statement for
// the named table (CR and LF read as blanks, a NUL ends it). The CSV file
// "<folder><table>.csv" is read as csv_reader.h describes; each record
// becomes one INSERT. Both files are read and opened before the old table is
// dropped, so a missing file never costs the table. Rows are committed every
// few thousand and before the call returns, so the rows before a failure
// stay in the table.
#ifndef TELVAR_TOOLS_YELMAR_IMPORT_H
#define TELVAR_TOOLS_YELMAR_IMPORT_H

namespace yelmar {

// Yelmar_Prisk: 0, -1, or the engine's result (see yelmar.h).
int importTable(const char* folder, const char* tableName);

}  // namespace yelmar

#endif
