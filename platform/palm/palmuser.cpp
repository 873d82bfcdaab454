// PalmUser.dll stand-in: the Palm desktop's user list by name, over the
// Palm root folder (palm_folder.h); contracts in palm_desktop.h. Any
// failure, running out of memory included, answers -1.
#include <optional>
#include <string>
#include <vector>

#include "common/export_guard.h"
#include "common/text.h"
#include "platform/palm/palm_desktop.h"
#include "platform/palm/palm_folder.h"

static_assert(palm::kMaxUserNameLength < static_cast<size_t>(palm::kUserSlotSize), "a user name fits a slot");

extern "C" {

__attribute__((visibility("default"))) int NumberUsers(void) {
  return guardExport(-1, []() -> int {
    std::optional<std::vector<std::string>> users = palm::readUserList();
    return users ? static_cast<int>(users->size()) : -1;
  });
}

__attribute__((visibility("default"))) int GetUserList(char (*slots)[palm::kUserSlotSize]) {
  return guardExport(-1, [&]() -> int {
    std::optional<std::vector<std::string>> users = palm::readUserList();
    if (!users || slots == nullptr) return -1;
    int filled = 0;
    for (const std::string& user : *users) {
      if (filled == palm::kUserSlots) break;
      text::copyBounded(slots[filled], palm::kUserSlotSize, std::string_view(user));
      ++filled;
    }
    return filled;
  });
}

}  // extern "C"
