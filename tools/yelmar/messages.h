// Every text the library prints on standard output, in one place.
#ifndef TELVAR_TOOLS_YELMAR_MESSAGES_H
#define TELVAR_TOOLS_YELMAR_MESSAGES_H

namespace yelmar::messages {

inline constexpr const char* kUnableToOpenForExport = "Unable to open file (%s) for EXPORT.\n";
inline constexpr const char* kUnableToWriteForExport = "Unable to write file (%s) for EXPORT.\n";
inline constexpr const char* kRowsExported = "%d row(s) exported.\n";
inline constexpr const char* kBeyondFileText =
    "Unable to export table %s: line %llu of %s, column %s, holds the character U+%04lX, which the file's "
    "8-bit text cannot hold. The file is left as it was.\n";
inline constexpr const char* kUnableToOpenForImport = "Unable to open file (%s) for IMPORT.\n";
inline constexpr const char* kRowsImported = "%d row(s) imported.\n";
inline constexpr const char* kOutOfMemory = "Internal Error: Cannot allocate memory.\n";
inline constexpr const char* kBufferLimit = "Internal Error: Buffer limit.\n";
inline constexpr const char* kUnsupportedType = "Unsupported data type.\n";
inline constexpr const char* kIncorrectFormat = "Incorrect data format.\n";
inline constexpr const char* kRecordsProcessed = "%d records processed.\n";

// Which line of the CSV file stopped the import, and why (after the error
// text above).
inline constexpr const char* kBadLine = "Line %llu of %s: %s.\n";
inline constexpr const char* kBadValue = "Line %llu of %s: the field for column %s is not a value it takes.\n";
inline constexpr const char* kLineTooLongReason = "longer than the table's lines may be";
inline constexpr const char* kExtraFieldReason = "a field beyond the last column";
inline constexpr const char* kQuoteNotClosedReason = "a double quote that is never closed";
inline constexpr const char* kEngineRefusedRow = "the engine refused the row: ";
inline constexpr const char* kTextAfterQuoteReason =
    "text after a closing double quote (or a double quote that is never closed)";

// A step the engine failed, with the engine's reason: what the import was
// doing, the engine's message and its SQLSTATE.
inline constexpr const char* kEngineFailure = "Unable to %s: %s (SQLSTATE %s).\n";
inline constexpr const char* kInsertFailed = "Unable to insert line %llu of %s: %s (SQLSTATE %s).\n";

// Refusals that keep a file or a table from harm.
inline constexpr const char* kTableNotLocked = "%s.\n";
inline constexpr const char* kBadTableName =
    "The table name is not a plain identifier (1 to 24 letters, digits, _ $ # @, "
    "beginning with a letter, _, # or @): %s\n";
inline constexpr const char* kPathTooLong = "The path is too long: %s\n";
inline constexpr const char* kSchemaForOtherTable = "The schema file (%s) does not create the table %s.\n";

}  // namespace yelmar::messages

#endif
