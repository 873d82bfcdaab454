// Library loading by Windows file name, and entry points by name or ordinal.
//
// The system names its libraries as Windows does ("halvo.dll", "Kvoe.dll").
// The loader maps such a name to the shared object built for it: the name is
// lower-cased, ".dll" dropped, and "lib<name><flavour>.so" looked for in the
// plug-in folder, then "lib<name>.so" (libraries built once for both
// flavours). The plug-in folder is TELVAR_PLUGIN_DIR when set, else the folder
// of the shared object or program that holds the loader.
//
// Only a bare file name is loaded: no '/', '\', ':' or "..", nothing empty.
// Libraries stay loaded until the process ends.
#ifndef TELVAR_PLATFORM_LOADER_H
#define TELVAR_PLATFORM_LOADER_H

#include <string>
#include <string_view>

namespace loader {

struct Library;

// Loads the library with the Windows file name. Returns NULL when the name is
// not a bare file name or no shared object can be loaded for it. Loading the
// same library twice returns the same handle.
Library* loadLibrary(std::string_view windowsFileName);

// The entry point exported under the name, or NULL.
void* resolveByName(Library* library, const char* name);

// The entry point that the library's ordinal table lists under the ordinal,
// or NULL when the table has no such ordinal. A library that exports by
// ordinal only (ordinal_entries.h) is resolved through its table of entries.
void* resolveByOrdinal(Library* library, int ordinal);

// True when the name can be loaded: a bare file name, see above.
bool isBareFileName(std::string_view windowsFileName);

// The base name a Windows file name maps to: "Halvo.DLL" -> "halvo".
std::string baseName(std::string_view windowsFileName);

// The folder libraries are loaded from.
std::string pluginDirectory();

// The last dlopen error, for messages.
std::string lastError();

}  // namespace loader

#endif
