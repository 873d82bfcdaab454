// Named places where a test may have the process killed, so that the
// fault-injection tests (tests/faults) stop a program at an exact step
// instead of guessing the moment with a timer.
//
// TELVAR_FAULT_POINT holds "<name>" or "<name>:<count>": the count-th time
// (1 when no count is given) the place of that name is reached, the process
// sends itself SIGKILL, as a power cut or a killed task would stop it. The
// variable is read once per library; while it is unset, or names another
// place, faultPoint does nothing but compare a name.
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

inline Armed& armed() {
  static Armed value = [] {
    Armed a;
    const char* text = std::getenv("TELVAR_FAULT_POINT");
    if (text == nullptr || *text == 0) return a;
    const char* colon = std::strchr(text, ':');
    a.name.assign(text, colon != nullptr ? static_cast<size_t>(colon - text) : std::strlen(text));
    a.remaining = colon != nullptr ? std::strtol(colon + 1, nullptr, 10) : 1;
    return a;
  }();
  return value;
}

}  // namespace fault_point_detail

// Kills the process when this is the armed place's count-th visit.
inline void faultPoint(const char* name) {
  fault_point_detail::Armed& a = fault_point_detail::armed();
  if (a.name.empty() || a.name != name) return;
  if (--a.remaining == 0) ::kill(::getpid(), SIGKILL);
}

#endif
