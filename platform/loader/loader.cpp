// Library loading by Windows file name: see loader.h.
#include "platform/loader/loader.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "common/export_table.h"
#include "platform/loader/ordinal_entries.h"
#include "common/tchar.h"
#include "common/text.h"

namespace loader {

struct Library {
  void* handle;
  std::string base;  // "<base><flavour>": the table names begin with it
};

namespace {

std::string& lastErrorText() {
  static std::string text;
  return text;
}

// Every library ever loaded, by its shared object's path. Never unloaded.
std::map<std::string, std::unique_ptr<Library>>& loaded() {
  static std::map<std::string, std::unique_ptr<Library>> libraries;
  return libraries;
}

bool fileExists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

// The folder of the module that holds the loader, made absolute when the
// module is loaded: a program started by a relative path may change its
// working directory later.
// When the loader is linked into the program itself, the module's name is
// only the name the program was started under (a bare "quenby" found
// through PATH), so the program's file comes from /proc/self/exe instead.
std::string moduleDirectory() {
  Dl_info info{};
  link_map* module = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&moduleDirectory), &info, reinterpret_cast<void**>(&module),
              RTLD_DL_LINKMAP) == 0) {
    return ".";
  }
  const bool inProgram = module == nullptr || module->l_name == nullptr || module->l_name[0] == '\0';
  const char* name = inProgram ? "/proc/self/exe" : info.dli_fname;
  if (name == nullptr) return ".";
  char* resolved = realpath(name, nullptr);
  std::string path = resolved != nullptr ? resolved : name;
  std::free(resolved);
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) return path.substr(0, slash);
  return ".";
}

const std::string& loadedModuleDirectory() {
  static const std::string directory = moduleDirectory();
  return directory;
}

// Computed while the working directory is still the one the program began in.
[[maybe_unused]] const std::string& kModuleDirectoryAtLoad = loadedModuleDirectory();

}  // namespace

bool isBareFileName(std::string_view name) {
  if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
  }
  return true;
}

std::string baseName(std::string_view name) {
  std::string base;
  for (char c : name) base.push_back(text::foldAscii(c));
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".dll") == 0) base.resize(base.size() - 4);
  return base;
}

std::string pluginDirectory() {
  const char* env = std::getenv("TELVAR_PLUGIN_DIR");
  if (env != nullptr && env[0] != '\0') return env;
  return loadedModuleDirectory();
}

Library* loadLibrary(std::string_view windowsFileName) {
  if (!isBareFileName(windowsFileName)) {
    lastErrorText() = "not a bare library name";
    return nullptr;
  }
  std::string base = baseName(windowsFileName);
  std::string dir = pluginDirectory();
  const std::string suffixes[] = {TELVAR_FLAVOUR_SUFFIX, ""};
  auto& libraries = loaded();
  for (const std::string& suffix : suffixes) {
    std::string path = dir + "/lib" + base + suffix + ".so";
    // A library loaded before is used again without looking for its file.
    auto found = libraries.find(path);
    if (found != libraries.end()) return found->second.get();
    if (!fileExists(path)) continue;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* error = dlerror();
      lastErrorText() = error != nullptr ? error : "dlopen failed";
      return nullptr;
    }
    auto library = std::make_unique<Library>(Library{handle, base + suffix});
    Library* result = library.get();
    libraries.emplace(path, std::move(library));
    return result;
  }
  lastErrorText() = "no shared object for " + base + " in " + dir;
  return nullptr;
}

void* resolveByName(Library* library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return dlsym(library->handle, name);
}

void* resolveByOrdinal(Library* library, int ordinal) {
  if (library == nullptr) return nullptr;
  std::string tableName = library->base + "_ordinals";
  if (auto* table = static_cast<const ExportOrdinal*>(dlsym(library->handle, tableName.c_str()))) {
    for (; table->name != nullptr; ++table) {
      if (table->ordinal == ordinal) return dlsym(library->handle, table->name);
    }
    return nullptr;
  }
  // A library that exports by ordinal only holds its entry points in its table.
  std::string entriesName = library->base + "_ordinal_entries";
  auto* entries = static_cast<const OrdinalEntry*>(dlsym(library->handle, entriesName.c_str()));
  for (; entries != nullptr && entries->entry != nullptr; ++entries) {
    if (entries->ordinal == ordinal) return reinterpret_cast<void*>(entries->entry);
  }
  return nullptr;
}

std::string lastError() { return lastErrorText(); }

}  // namespace loader
