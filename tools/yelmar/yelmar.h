// The table utility library yelmar: one device table to its CSV file and
// back, through the device database engine (platform/kvoe).
//
// The front ends nuvek and prisk bind these exports by name when they start
// ("yelmar.dll" through platform/loader). Every call prints its own messages
// on standard output and answers an int: 0, -1, or the engine's 16-bit
// result sign-extended (see README.md).
#ifndef TELVAR_TOOLS_YELMAR_YELMAR_H
#define TELVAR_TOOLS_YELMAR_YELMAR_H

#ifdef __cplusplus
extern "C" {
#endif

// The folder text of an export must fit this many bytes together with the
// table name, ".csv" and the terminator, since the export extends it in
// place.
#define YELMAR_EXPORT_PATH_SIZE 148
// The folder text of an import must be shorter than this, and so must each of
// the two file paths (folder, table name, ".sch" or ".csv").
#define YELMAR_IMPORT_PATH_SIZE 128
// Yelmar_Init's answer to a text of YELMAR_IMPORT_PATH_SIZE characters or more.
#define YELMAR_INIT_TEXT_TOO_LONG ((int)0x80030266)

// Recreates the table from <folder><table>.sch and loads <folder><table>.csv.
// REQUIRES: the folder text ends in a path separator.
int Yelmar_Prisk(const char* folder, const char* tableName);

// Writes the table's rows to <folder><table>.csv. The table name and ".csv"
// are appended to the caller's folder text in place.
// REQUIRES: folder ends in a path separator and its buffer holds
// YELMAR_EXPORT_PATH_SIZE bytes, or at least the whole path.
int Yelmar_Nuvek(char* folder, const char* tableName);

// After an import: prints "N records processed." with the number of catalog
// rows the import found for its table and answers the number of characters
// printed; -1 (nothing printed) when the import stopped before its catalog
// query.
int Yelmar_DisplayLastError(void);

// Connects to the engine and leaves the connection open until the next
// export or import replaces it. The text is not used.
int Yelmar_Init(const char* text);

// Does nothing; answers 0.
int Yelmar_ReadCatalog(void);

typedef int (*YelmarPriskFunction)(const char* folder, const char* tableName);
typedef int (*YelmarNuvekFunction)(char* folder, const char* tableName);
typedef int (*YelmarDisplayLastErrorFunction)(void);

#ifdef __cplusplus
}
#endif

#endif
