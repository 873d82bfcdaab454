// Named places where a test may have the process killed or paused, so that
// the fault-injection tests (tests/faults) stop a program at an exact step
// instead of guessing the moment with a timer, and the tests of two
// programs at work side by side hold one of them at an exact step.
//
// TELVAR_FAULT_POINT holds "<name>" or "<name>:<count>": the count-th time
// (1 when no count is given) the place of that name is reached, the process
// sends itself SIGKILL, as a power cut or a killed task would stop it.
// TELVAR_PAUSE_POINT, of the same form, has the process send itself SIGSTOP
// there instead: its parent sees it stopped (waitpid with WUNTRACED) and
// lets it go on with SIGCONT. The variables are read once per library;
// while they are unset, or name other places, faultPoint does nothing but
// compare a name.
//
// The places, each called once per step:
//   halvo-chunk-written     a message's data is in the target file, its place
//                           not yet saved
//   halvo-position-saved    the message's place is saved, the entry not yet
//                           marked and the engine's resume point not yet saved
//   prefs-temp-written      the new preferences are in the temporary file, not
//                           yet renamed over the old one
//   fenwar-row-applied      a received row was written to its table (or
//                           refused), the message's transaction not yet
//                           committed
//   csv-rows-written        a CSV export wrote every row to its temporary
//                           file, not yet put in place
//   palm-chunk-copied       a Palm table tool wrote one piece (1 MiB) of a
//                           new file's copy; the file not yet whole
//   palm-file-written       a Palm table tool's new file is whole and synced
//                           under its temporary name
//   palm-journal-written    the record of a set's renames is synced, no
//                           file renamed yet
//   palm-old-kept           a file about to be replaced is kept aside (a
//                           hard link, or, without hard links, the file
//                           itself moved away), the new one not yet renamed
//   palm-file-renamed       one new file of a set took its target's place
//   palm-set-in-place       every file of a set is in place, the record
//                           still there
//   palm-journal-removed    the record is gone, the kept old files not yet
//   palm-file-put-back      one file of a failed set was put back
//   csv-import-created      the CSV import dropped its table and created it
//                           anew, no row inserted yet
//   table-lock-busy         a program found a table's writer lock held by
//                           another and is about to wait for it
//   kvoe-folder-busy        the engine found its data source's folder lock
//                           held by another process and is about to wait
//   kvoe-log-folded         a closing connection wrote its table's log
//                           back into the data file; the log and its
//                           shared memory not yet removed
//   kvoe-create-name-checked  CREATE TABLE found the name free, no file
//                           written yet
//   kvoe-table-files-written  CREATE TABLE wrote the header pages of the new
//                           table's files, not yet its column descriptions
//   kvoe-table-files-removed  DROP TABLE removed the table's files, not yet
//                           its catalog rows
//   kvoe-tables-checked     a commit over several tables found every one
//                           of them still in place, none committed yet
//
// Header only: each library that calls it keeps its own count.
#ifndef TELVAR_PLATFORM_SYS_FAULT_POINT_H
#define TELVAR_PLATFORM_SYS_FAULT_POINT_H

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace fault_point_detail {

struct Armed {
  std::string name;  // empty: no place is armed
  long remaining = 0;
};

inline Armed parse(const char* variable) {
  Armed a;
  const char* text = std::getenv(variable);
  if (text == nullptr || *text == 0) return a;
  const char* colon = std::strchr(text, ':');
  a.name.assign(text, colon != nullptr ? static_cast<size_t>(colon - text) : std::strlen(text));
  a.remaining = colon != nullptr ? std::strtol(colon + 1, nullptr, 10) : 1;
  return a;
}

inline Armed& killArmed() {
  static Armed value = parse("TELVAR_FAULT_POINT");
  return value;
}

inline Armed& pauseArmed() {
  static Armed value = parse("TELVAR_PAUSE_POINT");
  return value;
}

// Whether this visit of the place is the armed one's count-th.
inline bool reached(Armed& a, const char* name) {
  if (a.name.empty() || a.name != name) return false;
  return --a.remaining == 0;
}

}  // namespace fault_point_detail

// Kills or pauses the process when this is the armed place's count-th visit.
inline void faultPoint(const char* name) {
  if (fault_point_detail::reached(fault_point_detail::killArmed(), name)) ::kill(::getpid(), SIGKILL);
  if (fault_point_detail::reached(fault_point_detail::pauseArmed(), name)) ::kill(::getpid(), SIGSTOP);
}

#endif
