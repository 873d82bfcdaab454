// The record a Palm table tool keeps of the renames that put a set of files
// in place (new_files.h), so that a run killed half-way is completed or
// undone by the next run in the folder.
//
// The record, "palmtools.journal" in the folder of the set, is written and
// synced before the first rename, once every new file is synced. It is a
// short text, one line each:
//
//   palmtools rename journal 1
//   forward                          (or "back": the run was undoing the set)
//   table T                          (a restore's: the table whose writer
//                                    lock the run held; no line for a set
//                                    of databases)
//   file KRT_T KRT_T.telvar-tmp-Ab12Cd KRT_T.telvar-old-Xy34Zw
//                                   (target, new file, where the old one is
//                                    kept; "-" when there was none)
//   companion KRT_T-wal KRT_T-wal.telvar-old-Qr56St
//                                   (a companion of the file above, and where
//                                    it goes)
//   end
//
// The record is read back from the disk, so it is outside input: every
// name in it must be a bare name of the tools' own (a table's storage file,
// a table or catalog database, and the temporary and kept names made from
// them), so that nothing outside the folder and no user's file is ever
// named by it.
#ifndef TELVAR_TOOLS_QUENBY_RENAME_JOURNAL_H
#define TELVAR_TOOLS_QUENBY_RENAME_JOURNAL_H

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace palmtools {

inline constexpr char kJournalFileName[] = "palmtools.journal";

// The most files one set holds, and the longest record read back.
constexpr size_t kMaxJournalFiles = 16;
constexpr size_t kMaxJournalSize = 64 * 1024;

struct JournalFile {
  std::string target;     // the name the new file takes
  std::string temporary;  // the new file, "<target>.telvar-tmp-XXXXXX"
  std::string kept;       // "<target>.telvar-old-XXXXXX", or empty when no old file was there
  // Each companion of the old file (its name, "<target><suffix>") with the
  // name it is kept under, "<companion>.telvar-old-XXXXXX".
  std::vector<std::pair<std::string, std::string>> companions;

  bool operator==(const JournalFile&) const = default;
};

struct RenameJournal {
  enum class Direction { Forward, Back };
  Direction direction = Direction::Forward;
  // The table whose storage files the set replaces, a plain table name;
  // empty for a set of databases.
  std::string table;
  std::vector<JournalFile> files;

  bool operator==(const RenameJournal&) const = default;
};

// The record's text.
std::string formatJournal(const RenameJournal& journal);

// The record read from `text`; nullopt for anything that is not exactly a
// record as formatJournal writes it, with the tools' own names only, each
// target once, at most kMaxJournalFiles files.
std::optional<RenameJournal> parseJournal(std::string_view text);

// The table whose writer lock (platform/kvoe/table_lock.h) is held while
// the set's storage files are renamed: the record's table, or, in a record
// of an earlier run that names none, the table of its first file when that
// is a storage file (a restore listed its table's data file first). Empty
// when the set holds no storage file of a table.
std::string lockedTable(const RenameJournal& journal);

// A file the tools write: "KRT_" and a plain table name (a storage file),
// the same with ".pdb" (a table database), or "KvoeCONFIG.pdb".
bool isToolFileName(std::string_view name);

// A name that the temporary and kept files of the tools' runs are made
// from (platform/sys/file_replace.h's marks follow it): a tool file, a
// tool file's companion, or the record.
bool isLeftoverBase(std::string_view base);

// A temporary or kept file that a run of the tools makes and removes: a
// base above followed by ".telvar-tmp-" or ".telvar-old-" and six letters
// or digits. Nothing that a user names otherwise, however like it.
bool isLeftoverName(std::string_view name);

}  // namespace palmtools

#endif
