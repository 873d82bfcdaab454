// The sweep marks of a configuration download and the sweep after its last
// message.
//
// The first time a section comes in a download, every record of its store
// is marked (sweepMark 1); every record the section names is then merged
// unmarked. After the last message a record that is still marked was in the
// store but not in the server's section, and the sweep removes it. A
// section that never came leaves its records unmarked, hence untouched.
//
// The configuration job (the first job of "CONFIG1") and its adapter
// entries are never marked and never removed.
#ifndef TELVAR_CORVANE_CONFIG_SWEEP_H
#define TELVAR_CORVANE_CONFIG_SWEEP_H

#include "corvane/config_sync_state.h"

namespace corvane {

// Sets the mark of every record of the section's store to `mark` (0 or 1):
// for the configuration section every job but the first and their adapter
// entries, for the others every record. Each record whose mark differs is
// read and written back with only its mark changed. False when a record
// could not be read or written (the others are still done). An absent
// store has nothing to mark.
// REQUIRES: the work buffer is allocated.
bool setMarks(ConfigSyncState& state, Section section, tchar mark);

// The sweep after the last message. Jobs: every job but the first and the
// Palm database jobs ("AddressDB", "DateDB", "MailDB", "MemoDB", "TodoDB",
// in any letter case) is removed with its entries when marked; otherwise
// its marked entries are removed, and a job whose resumeRID named a removed
// entry gets resumeRID -1. Misc records are never removed. File entries:
// every entry whose status is 'D' is removed, and every marked one. The
// local files stay.
// When anything of the download failed (state.downloadFailed), nothing is
// removed by its mark: only file entries with status 'D' go. Returns 0.
// REQUIRES: the work buffer is allocated.
int sweep(ConfigSyncState& state);

}  // namespace corvane

#endif
