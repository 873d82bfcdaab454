// The configuration adapter's handle, shared by its modules: the entry
// points (config_adapter.cpp), the section merge (config_merge.*) and the
// sweep (config_sweep.*).
//
// One handle lives for one run of the configuration subscription, from
// vostOpen to vostClose. It holds the three stores the download is merged
// into, the listener that failures are reported to, and what the download
// has seen so far: how many messages, which sections, and whether anything
// failed (then the sweep after the last message removes nothing the server
// may still hold).
#ifndef TELVAR_CORVANE_CONFIG_SYNC_STATE_H
#define TELVAR_CORVANE_CONFIG_SYNC_STATE_H

#include <cstdint>
#include <memory>

#include "common/adapter_plugin_scaffold.h"
#include "common/corvane.h"
#include "common/sync_mode.h"

namespace corvane {

// The configuration sections of a reply, one store each.
enum class Section { kConfig, kMisc, kFiles };
inline constexpr int kSectionCount = 3;

struct ConfigSyncState : adapter_plugin::Handle {
  // The largest record of the build; every record is read and written
  // through a buffer of this size.
  static constexpr unsigned kWorkBufferSize = MISC_RECORD_SIZE;

  std::unique_ptr<uint8_t[]> workBuffer;  // allocated on first use, freed after the last message

  int mode = RESUME_MODE_SKIP;  // a ResumeMode, from the resume record
  int messagesApplied = 0;   // vostApplyMessage calls so far

  StoreHandle config;        // "CONFIG1"
  StoreHandle misc;          // "MISC1"
  StoreHandle files;         // "FILES1"

  bool sectionSeen[kSectionCount] = {};
  // Set by every failure of the download (a reported message, a store call
  // that failed); the sweep then removes no record by its mark.
  bool downloadFailed = false;

  // Sends a failure to the listener (code -2, flags 0) and remembers it. A
  // missing listener hears nothing; the failure is still remembered. (Hides
  // the handle's reportFailure, so the scaffold's catch remembers it too.)
  void reportFailure(const tchar* message) {
    downloadFailed = true;
    Handle::reportFailure(message);
  }

  // Allocates the work buffer when there is none. False when it cannot be
  // allocated.
  bool ensureWorkBuffer();
  uint8_t* buffer() { return workBuffer.get(); }

  RecordStore* store(Section section) {
    switch (section) {
      case Section::kConfig: return config.get();
      case Section::kMisc: return misc.get();
      case Section::kFiles: return files.get();
    }
    return nullptr;
  }
};

}  // namespace corvane

#endif
