// The engine's persisted preferences: the PreferencesBlock and its file
// "TELVARPREFS" in the data folder.
//
// The block is a file format: 788 bytes in the 8-bit flavour, 1524 in the
// UTF-16 flavour, every field at a fixed offset, integers little-endian,
// texts NUL-terminated and zero-filled to their width. In memory it is the
// struct below; encodePreferences / decodePreferences convert by offset.
#ifndef TELVAR_ENGINE_PREFERENCES_H
#define TELVAR_ENGINE_PREFERENCES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/tchar.h"

namespace engine {

enum PreferenceFlags : uint8_t { PREFS_SAVE_PASSWORD = 1, PREFS_TRACE = 2 };

struct PreferencesBlock {
  uint32_t version;
  uint16_t blockSize;
  uint8_t reserved[24];
  uint8_t flags;
  tchar deviceName[20];
  uint32_t bufferSize;
  int32_t sessionCounter;
  int32_t pushTimeout;     // seconds; -1 never
  int32_t receiveTimeout;  // seconds; -1 never
  tchar deviceId[56];
  tchar userName[256];
  tchar password[56];
  tchar queueManagerName[50];
  tchar queueName[30];
  tchar serverAddress[50];  // host ':' port
  tchar serverPath[100];
  tchar pimSyncPath[100];
  tchar defaultSubscriptionSet[20];
};

constexpr size_t kPreferencesBlockSize = sizeof(tchar) == 1 ? 788 : 1524;
constexpr uint32_t kPreferencesVersion = 0x07020100;

typedef std::array<uint8_t, kPreferencesBlockSize> PreferencesBytes;

// Writes every byte of the block: a text field gets its characters up to the
// terminator and zeros to its end, never what follows the terminator in
// memory (the codec of common/field_layout.h).
PreferencesBytes encodePreferences(const PreferencesBlock& block);

// Decodes `size` bytes; fields beyond a short input stay zero, and every text
// field comes out NUL-terminated and zero-filled.
PreferencesBlock decodePreferences(const uint8_t* bytes, size_t size);

// The defaults of a new preferences file, except the device ID, which the
// caller fills from the platform.
PreferencesBlock defaultPreferences();

enum class PreferencesRead { kRead, kMissing, kUnreadable };

// Reads the file at path into block (a short file leaves the rest zero).
// kMissing when there is no file; kUnreadable when a file exists but cannot
// be read; block is then left zero.
PreferencesRead readPreferencesFile(const std::string& path, PreferencesBlock& block);

// Writes the whole block to a temporary file beside path (platform/sys's
// ReplacementFile: beside the file a link there leads to, the link kept)
// and renames it over path, so a crash leaves either the old or the new
// file. A new file has mode 0600, a replaced one keeps its mode.
// The password field is written as zeros unless PREFS_SAVE_PASSWORD is set.
// Returns false when the file could not be written.
bool writePreferencesFile(const std::string& path, const PreferencesBlock& block);

}  // namespace engine

#endif
