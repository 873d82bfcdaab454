// The names of the files the engine keeps in its data folder
// (common/data_folder.h), in one place: the engine opens them by these
// names, and the file adapter refuses any target that names one of them, so
// that the sync server cannot have a downloaded file written over the
// client's own.
#ifndef TELVAR_COMMON_ENGINE_FILES_H
#define TELVAR_COMMON_ENGINE_FILES_H

// The three record stores (common/corvane.h gives them in the flavour's
// text as CONFIG_STORE_NAME, MISC_STORE_NAME and FILES_STORE_NAME).
#define TELVAR_CONFIG_STORE_FILE "CONFIG1"
#define TELVAR_MISC_STORE_FILE "MISC1"
#define TELVAR_FILES_STORE_FILE "FILES1"

namespace engine_files {

inline constexpr const char* kPreferences = "TELVARPREFS";  // the preferences block
inline constexpr const char* kLog = "LOGDB-TELV";           // the log file
inline constexpr const char* kKeyStore = "PKSTE1";          // the key store
inline constexpr const char* kSessionLock = "TELVARLOCK";   // the lock an engine session holds on the folder

// Every file of the engine's data folder.
inline constexpr const char* kAll[] = {kPreferences,          kLog,
                                      kKeyStore,             kSessionLock,
                                      TELVAR_CONFIG_STORE_FILE, TELVAR_MISC_STORE_FILE,
                                      TELVAR_FILES_STORE_FILE};

}  // namespace engine_files

#endif
