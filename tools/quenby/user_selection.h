// Choosing the Palm desktop user both tools work for: the user named on
// the command line, else the only user, else the user whose number the
// operator types.
#ifndef TELVAR_TOOLS_QUENBY_USER_SELECTION_H
#define TELVAR_TOOLS_QUENBY_USER_SELECTION_H

#include <optional>
#include <string>

#include "platform/palm/palm_desktop.h"
#include "tools/quenby/console_input.h"

namespace palmtools {

// What the selection hands back: the user name (the export tool, for the
// install queue) or the user's folder followed by "\Backup\" (the import
// tool).
enum class SelectionResult { kUserName, kBackupFolder };

// Results of selectPalmUser besides 0 and the folder request's own
// negative result.
enum SelectionFailure {
  kNoPalmUser = -1,          // the user count failed or there is no user
  kSelectionInputEnded = -2,  // the input ended before a valid number
  kSelectionTooLong = -3,     // the result does not fit the tools' 132-byte buffer
};

// The tools' result buffer holds 131 characters and a NUL.
constexpr size_t kSelectionBufferSize = 132;
// InstAideUserName and InstAideUserDirectory get 256-byte buffers.
constexpr int kUserBufferSize = 256;

// Chooses the user as described above, asking on `console` when there are
// several and `userArgument` names none of them (byte for byte). 0 with
// *result set, or a negative result (SelectionFailure, or the folder
// request's).
int selectPalmUser(const palm::InstAide& aide, const std::optional<std::string>& userArgument,
                   SelectionResult wanted, const Console& console, std::string* result);

}  // namespace palmtools

#endif
