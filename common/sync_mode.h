// How a subscription set or a subscription is synchronized, in the three
// forms the system keeps it: the mode character of a store record ('S', 'R',
// 'N', and 'M' for a set whose entries differ), the mode number of a
// ResumeRecord (what a plug-in is handed), and the SyncMode flags of the
// engine's interface (common/telvare.h). Every conversion between them is
// here, so that the engine, the configuration adapter and the front ends
// read a mode the same way.
#ifndef TELVAR_COMMON_SYNC_MODE_H
#define TELVAR_COMMON_SYNC_MODE_H

#include "common/tchar.h"
#include "common/telvare.h"

// The mode character of a job or adapter entry record.
enum ModeCharacter : tchar {
  MODE_SYNCHRONIZE = 'S',
  MODE_REFRESH = 'R',
  MODE_SKIP = 'N',
  MODE_MIXED = 'M',  // a set whose entries have different modes
};

// The mode number of a ResumeRecord.
enum ResumeMode {
  RESUME_MODE_UNKNOWN = -1,
  RESUME_MODE_SKIP = 0,
  RESUME_MODE_SYNCHRONIZE = 1,
  RESUME_MODE_REFRESH = 2,
};

namespace sync_mode {

// Whether a record with this mode character takes part in a run: 'S', 'R'
// and 'M'.
constexpr bool isActive(tchar mode) { return mode == MODE_SYNCHRONIZE || mode == MODE_REFRESH || mode == MODE_MIXED; }

// The SyncMode flag of a mode character: SYNC_SKIP for 'N' and anything
// unknown.
constexpr int flagsOfCharacter(tchar mode) {
  switch (mode) {
    case MODE_MIXED: return SYNC_MIXED;
    case MODE_SYNCHRONIZE: return SYNC_SYNCHRONIZE;
    case MODE_REFRESH: return SYNC_REFRESH;
    default: return SYNC_SKIP;
  }
}

// The mode character that SyncMode flags ask for, the first of mixed,
// synchronize and refresh that is set; 'N' when none is.
constexpr tchar characterOfFlags(int flags) {
  if (flags & SYNC_MIXED) return MODE_MIXED;
  if (flags & SYNC_SYNCHRONIZE) return MODE_SYNCHRONIZE;
  if (flags & SYNC_REFRESH) return MODE_REFRESH;
  return MODE_SKIP;
}

// The resume mode of a mode character; RESUME_MODE_UNKNOWN for 'M' and
// anything unknown.
constexpr int resumeModeOfCharacter(tchar mode) {
  switch (mode) {
    case MODE_SYNCHRONIZE: return RESUME_MODE_SYNCHRONIZE;
    case MODE_REFRESH: return RESUME_MODE_REFRESH;
    case MODE_SKIP: return RESUME_MODE_SKIP;
    default: return RESUME_MODE_UNKNOWN;
  }
}

// The mode character of a resume mode; `keep` for a number that is none.
constexpr tchar characterOfResumeMode(int mode, tchar keep) {
  switch (mode) {
    case RESUME_MODE_SYNCHRONIZE: return MODE_SYNCHRONIZE;
    case RESUME_MODE_REFRESH: return MODE_REFRESH;
    case RESUME_MODE_SKIP: return MODE_SKIP;
    default: return keep;
  }
}

}  // namespace sync_mode

#endif
