// The console texts of the Palm table tools: the Palm database routines,
// the files put in place, the user selection and the export tool quenby. The import tool's own
// texts are in tools/morlet/texts.h.
#ifndef TELVAR_TOOLS_QUENBY_TEXTS_H
#define TELVAR_TOOLS_QUENBY_TEXTS_H

namespace palmtexts {

// Usage, shared by both tools: the first and last lines, the program's
// line between them.
inline constexpr char kUsage[] = "\nThis function takes 2 required and one optional parameters";
inline constexpr char kUsageEnd[] = "\n\n";
inline constexpr char kQuenbyUsage[] = "\nquenby path table_name [User Name]";

// Arguments that do not fit their buffers or are no table name.
inline constexpr char kTooLong[] = "\nPath or File Name is too long";
inline constexpr char kNotATableName[] =
    "\nThe table name must be a plain name: letters, digits, _ $ # @, not starting with a digit";

inline constexpr char kPath[] = "Path: %s\n";
inline constexpr char kTableName[] = "Table Name: %s\n";

// The Palm database routines.
inline constexpr char kCannotOpen[] = "\nFile %s can not be opened\n\n";
inline constexpr char kCannotWrite[] = "\nFile %s can not be written";
inline constexpr char kBadPdb[] = "\nPDB file format is not correct";
inline constexpr char kTooManyPages[] = "\nFile %s has more pages than a Palm database can count";
inline constexpr char kBadDatabaseName[] = "\nDatabase name %s does not fit a Palm database";
inline constexpr char kCatalogFull[] = "\nThe catalog holds no more tables";

// Files put in place (new_files.h).
inline constexpr char kCannotReplace[] = "\nFile %s can not be replaced (%s)";
inline constexpr char kNotPutBack[] = "\nFile %s can not be put back: its old content is kept in %s";
inline constexpr char kCannotRemove[] = "\nFile %s can not be removed";
inline constexpr char kJournalUnreadable[] =
    "\nFile %s is no record of renames these tools made: it and the files beside it are left as they are";
inline constexpr char kUnfinishedRun[] =
    "\nFile %s of a run stopped half-way can not be put in place (%s): the folder is left as it is";
inline constexpr char kUnfinishedTable[] =
    "\nThe files of table %s that a stopped run left half in place can not be put in order (%s): the folder is "
    "left as it is";
inline constexpr char kFolderLocked[] =
    "\nAnother run is writing in this folder (%s is locked): try again when it has ended\n";
inline constexpr char kCannotLock[] = "\nFile %s can not be opened (%s)\n\n";

// The user selection.
inline constexpr char kMoreThanOneUser[] = "\nYou have more than one Palm user in your system.\n";
inline constexpr char kUserLine[] = "\n%d   %s";
inline constexpr char kEnterChoice[] = "\n\nPlease enter your choice:";
inline constexpr char kUserTooLong[] = "\nThe Palm user name or folder is too long: %s";

// The export tool.
inline constexpr char kJournalBeside[] =
    "\nTable %s is being changed (%s lies beside it): export it when the change has ended";
inline constexpr char kCannotCopy[] = "\nCan not copy files to HotSync area.";
inline constexpr char kNoUser[] = "\nNo Palm user could be found.";
inline constexpr char kDesktopBroken[] = "\nPalm desktop may be installed incorrectly.";
inline constexpr char kInstallPath[] = "Install path : %s\n";
inline constexpr char kAlreadyInstalled[] = "\nSome files are already installed in the HotSync area.";
inline constexpr char kOverwrite[] = "\nDo you want to overwrite the existing files (y/n) ? ";
inline constexpr char kReplacing[] = "\nReplacing files.\n\n";
inline constexpr char kRemovedQueued[] = "Taken out of the HotSync area: %s\n";
inline constexpr char kErrorRemoving[] = "\nError removing files\n";
inline constexpr char kKeeping[] = "\nKeeping existing files.\n\n";
inline constexpr char kStillQueued[] =
    "\nFile %s queued by an earlier run stays in the HotSync area and was not replaced.";
inline constexpr char kExportFailed[] = "Converting data from Kelvo Anyroam to PDB format failed\n\n";
inline constexpr char kExportDone[] = "Converting data from Kelvo Anyroam to PDB format successful\n\n";
inline constexpr char kCannotBind[] = "\nThe Palm desktop libraries can not be loaded\n";

}  // namespace palmtexts

#endif
