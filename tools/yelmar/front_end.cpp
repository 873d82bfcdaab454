// The console programs' shared flow: see front_end.h.
#include "tools/yelmar/front_end.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/loader/loader.h"
#include "tools/yelmar/yelmar.h"

namespace yelmar {

namespace {

constexpr const char* kLibrary = "yelmar.dll";
constexpr const char* kCannotBind = "Cannot load %s (%s): %s\n";
constexpr const char* kErrorOccurred = "\nAn error occured.\n\n";
constexpr const char* kCheckTheFile =
    "The file can not be found or its syntax is not correct. Please check.\n"
    "The path must not contain any whitespace.\n";
constexpr const char* kPathTooLong = "\nThe path is too long: at most %zu characters fit%s.\n";

// Resolves one export of the library by name; a library that failed to load gives null as well,
// and each null is reported with the loader's last error.
void* bind(loader::Library* library, const char* name) {
  void* entry = library != nullptr ? loader::resolveByName(library, name) : nullptr;
  if (entry == nullptr) std::fprintf(stderr, kCannotBind, kLibrary, name, loader::lastError().c_str());
  return entry;
}

}  // namespace

int runFrontEnd(const FrontEnd& frontEnd, int argc, char** argv) {
  loader::Library* library = loader::loadLibrary(kLibrary);
  // Both entries are bound before the arguments are checked, so a missing library ends with -1
  // even when the usage text would apply.
  void* call = bind(library, frontEnd.isExport ? "Yelmar_Nuvek" : "Yelmar_Prisk");
  void* displayLastError = bind(library, "Yelmar_DisplayLastError");
  if (call == nullptr || displayLastError == nullptr) return -1;

  if (argc < 3) {
    std::printf("%s", frontEnd.usage);
    return -1;
  }
  std::string_view path = argv[1];
  const char* table = argv[2];
  // An empty path also gets a separator, so "" becomes "\".
  bool addSeparator = path.empty() || (path.back() != '/' && path.back() != '\\');
  // nuvek's buffer also takes the table name and ".csv" that the export appends.
  size_t appended = frontEnd.isExport ? std::strlen(table) + std::strlen(".csv") : 0;
  // For example, "C:/data" (7), a separator (1), table "T1" plus ".csv" (6) and the end mark (1)
  // need 15 bytes.
  size_t needed = path.size() + (addSeparator ? 1 : 0) + appended + 1;
  if (needed > frontEnd.folderBufferSize) {
    // The end mark is not counted among the characters that fit.
    std::printf(kPathTooLong, frontEnd.folderBufferSize - 1,
                frontEnd.isExport ? " with the separator, the table name and \".csv\"" : " with the separator");
    return -1;
  }
  std::string folder(path);
  if (addSeparator) folder += '\\';
  std::replace(folder.begin(), folder.end(), '/', '\\');
  // The NUL padding gives the export a buffer of the full size to append into, while c_str() still
  // ends at the folder text.
  folder.resize(frontEnd.folderBufferSize, '\0');  // the export appends the file name here

  std::printf("%sPath: %s\n", frontEnd.beforePath, folder.c_str());
  std::printf("Table Name: %s\n", table);
  // The export gets writable data(), since it appends the file name; the import only reads its
  // folder.
  int result = frontEnd.isExport ? reinterpret_cast<YelmarNuvekFunction>(call)(folder.data(), table)
                                 : reinterpret_cast<YelmarPriskFunction>(call)(folder.c_str(), table);
  if (result == 0) {
    std::printf("%s", frontEnd.success);
    return 0;
  }
  std::printf("%s%s", kErrorOccurred, kCheckTheFile);
  reinterpret_cast<YelmarDisplayLastErrorFunction>(displayLastError)();
  // Any nonzero result from the library becomes the exit code.
  return result;
}

}  // namespace yelmar
