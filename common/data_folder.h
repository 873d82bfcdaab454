// The folder of the system's data files (preferences, log, key store, record
// stores, downloaded files) as the system names it: the working directory on
// the desktop (an empty prefix), "\Program Files\Telvar\" on Windows CE,
// which platform/sys maps under the device root.
#ifndef TELVAR_COMMON_DATA_FOLDER_H
#define TELVAR_COMMON_DATA_FOLDER_H

#include "common/tchar.h"

#if defined(TELVAR_CE) && TELVAR_CE
#define TELVAR_DATA_FOLDER "\\Program Files\\Telvar\\"
#else
#define TELVAR_DATA_FOLDER ""
#endif

// The prefix in 8-bit text and in the flavour's text.
inline constexpr const char* kDataFolderNarrow = TELVAR_DATA_FOLDER;
inline constexpr const tchar* kDataFolder = T(TELVAR_DATA_FOLDER);

#endif
