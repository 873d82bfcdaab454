// Binding the Palm desktop's libraries through the loader: see
// palm_desktop.h.
#include "platform/loader/loader.h"
#include "platform/palm/palm_desktop.h"

namespace palm {

namespace {

// Stores whatever resolveByOrdinal returns in *entry, null included, and reports whether it is
// set; the typedef of Function decides how callers will call the resolved address.
template <typename Function>
bool bindOrdinal(loader::Library* library, int ordinal, Function* entry) {
  *entry = reinterpret_cast<Function>(loader::resolveByOrdinal(library, ordinal));
  return *entry != nullptr;
}

template <typename Function>
bool bindName(loader::Library* library, const char* name, Function* entry) {
  *entry = reinterpret_cast<Function>(loader::resolveByName(library, name));
  return *entry != nullptr;
}

}  // namespace

bool bindInstAide(InstAide* aide) {
  loader::Library* library = loader::loadLibrary("INSTAIDE.dll");
  if (library == nullptr) return false;
  // Binding into a local copy first leaves *aide untouched when any later ordinal fails; the
  // chained || stops at the first entry point that does not resolve.
  InstAide bound;
  if (!bindOrdinal(library, kUserCountOrdinal, &bound.userCount) ||
      !bindOrdinal(library, kUserNameOrdinal, &bound.userName) ||
      !bindOrdinal(library, kUserDirectoryOrdinal, &bound.userDirectory) ||
      !bindOrdinal(library, kInstallFileOrdinal, &bound.installFile) ||
      !bindOrdinal(library, kRemoveFileOrdinal, &bound.removeFile)) {
    return false;
  }
  *aide = bound;
  return true;
}

bool bindPalmUser(PalmUser* user) {
  loader::Library* library = loader::loadLibrary("PalmUser.dll");
  if (library == nullptr) return false;
  // As in bindInstAide, both names must resolve before *user is overwritten.
  PalmUser bound;
  if (!bindName(library, "NumberUsers", &bound.numberUsers) ||
      !bindName(library, "GetUserList", &bound.getUserList)) {
    return false;
  }
  *user = bound;
  return true;
}

}  // namespace palm
