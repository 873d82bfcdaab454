// INSTAIDE.dll stand-in: the Palm desktop's user list, user folders and
// HotSync install queue, over the Palm root folder (palm_folder.h). Bound
// by ordinal (instaide.exports); the entry points' contracts are in
// palm_desktop.h. No exception leaves an entry point: any failure, running
// out of memory included, answers kInstAideFailed.
#include <optional>
#include <string>
#include <vector>

#include "common/export_guard.h"
#include "common/text.h"
#include "platform/palm/palm_desktop.h"
#include "platform/palm/palm_folder.h"

namespace {

constexpr int kFailed = palm::kInstAideFailed;

// Copies `value` with its NUL into a caller's buffer of *size bytes; an
// empty text and kInstAideFailed when it does not fit.
int copyOut(const std::string& value, char* buffer, const int* size) {
  if (buffer == nullptr || size == nullptr || *size <= 0) return palm::kInstAideFailed;
  if (value.size() >= static_cast<size_t>(*size)) {
    buffer[0] = '\0';
    return palm::kInstAideFailed;
  }
  text::copyBounded(buffer, static_cast<size_t>(*size), std::string_view(value));
  return 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int InstAideUserCount(void) {
  return guardExport(kFailed, []() -> int {
    std::optional<std::vector<std::string>> users = palm::readUserList();
    return users ? static_cast<int>(users->size()) : kFailed;
  });
}

__attribute__((visibility("default"))) int InstAideUserName(int index, char* name, int* size) {
  return guardExport(kFailed, [&]() -> int {
    std::optional<std::vector<std::string>> users = palm::readUserList();
    if (!users || index < 0 || static_cast<size_t>(index) >= users->size()) {
      copyOut("", name, size);
      return kFailed;
    }
    return copyOut((*users)[static_cast<size_t>(index)], name, size);
  });
}

__attribute__((visibility("default"))) int InstAideUserDirectory(const char* user, char* folder, int* size) {
  return guardExport(kFailed, [&]() -> int {
    std::optional<std::string> found = user != nullptr ? palm::userFolder(user) : std::nullopt;
    if (!found) {
      copyOut("", folder, size);
      return kFailed;
    }
    return copyOut(*found, folder, size);
  });
}

__attribute__((visibility("default"))) int InstAideInstallFile(const char* user, const char* path) {
  return guardExport(kFailed, [&]() -> int {
    if (user == nullptr || path == nullptr) return kFailed;
    return palm::queueInstallFile(user, path);
  });
}

__attribute__((visibility("default"))) int InstAideRemoveFile(const char* user, const char* fileOrPath) {
  return guardExport(kFailed, [&]() -> int {
    if (user == nullptr || fileOrPath == nullptr) return kFailed;
    return palm::removeInstallFile(user, fileOrPath);
  });
}

}  // extern "C"
