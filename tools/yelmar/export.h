// The export: one table's rows into its CSV file.
//
// The file is "<folder><table>.csv", one line per row in the order of
// "SELECT * FROM <table>", each ending in CR LF, no header. Fields are
// separated by ',' and nothing else; NULL is an empty field. CHAR, VARCHAR,
// GRAPHIC, VARGRAPHIC and TIMESTAMP values are written in double quotes with
// each inner double quote doubled (line breaks inside are written as they
// are; GRAPHIC and VARGRAPHIC text in UTF-8, the others 8-bit); DECIMAL as the
// engine's text; INTEGER and SMALLINT in decimal; DATE as YYYYMMDD; TIME as
// "HH.MM.SS" with its quotes; BLOB and other types leave the field empty.
// A CHAR or VARCHAR character beyond the 8-bit text (U+0100 and up) fails
// the export, named with its table, line and column.
//
// The export connects first, writes a temporary file beside the CSV file and
// renames it into place, with the mode of the file it replaces, only when
// every row was written, so a failed export leaves an earlier file as it was.
#ifndef TELVAR_TOOLS_YELMAR_EXPORT_H
#define TELVAR_TOOLS_YELMAR_EXPORT_H

namespace yelmar {

// Yelmar_Nuvek: 0, -1, or the engine's result (see yelmar.h).
int exportTable(char* folder, const char* tableName);

}  // namespace yelmar

#endif
