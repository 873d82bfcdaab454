// Choosing the Palm desktop user: see user_selection.h.
#include "tools/quenby/user_selection.h"

#include <vector>

#include "tools/quenby/texts.h"

namespace palmtools {

namespace {

// The user's number as the operator types it: asks until a number in
// range comes, showing the list once. -1 when the input ends first.
int askForUser(const std::vector<std::string>& users, const Console& console) {
  // The list is shown once, before the first prompt; a bad answer only repeats the prompt.
  std::fprintf(console.out, "%s", palmtexts::kMoreThanOneUser);
  for (size_t i = 0; i < users.size(); ++i) {
    // Users are numbered from 0, and the typed number is used directly as the index, so the
    // operator types exactly the number shown.
    std::fprintf(console.out, palmtexts::kUserLine, static_cast<int>(i), users[i].c_str());
  }
  for (;;) {
    std::fprintf(console.out, "%s", palmtexts::kEnterChoice);
    std::fflush(console.out);
    std::optional<std::string> line = readAnswerLine(console.in);
    if (!line) return -1;
    std::optional<int> choice = leadingInteger(*line);
    // A line with no leading number, or a number outside 0 to users.size() - 1, is not accepted
    // and the prompt is asked again.
    if (choice && *choice >= 0 && static_cast<size_t>(*choice) < users.size()) return *choice;
  }
}

}  // namespace

int selectPalmUser(const palm::InstAide& aide, const std::optional<std::string>& userArgument,
                   SelectionResult wanted, const Console& console, std::string* result) {
  const int count = aide.userCount();
  if (count <= 0) return kNoPalmUser;
  std::vector<std::string> users;
  for (int i = 0; i < count; ++i) {
    // The slot starts zeroed and its last byte is forced to NUL, so the name always ends inside
    // the buffer even when userName fills all 256 bytes.
    char slot[kUserBufferSize] = {};
    int size = kUserBufferSize;
    aide.userName(i, slot, &size);
    slot[kUserBufferSize - 1] = '\0';
    users.emplace_back(slot);
  }
  int chosen = -1;
  // With no argument the loop does not run; otherwise the first user whose name matches it byte
  // for byte is chosen.
  for (int i = 0; userArgument && chosen < 0 && i < count; ++i) {
    if (users[static_cast<size_t>(i)] == *userArgument) chosen = i;
  }
  if (chosen < 0 && count > 1) {
    chosen = askForUser(users, console);
    if (chosen < 0) return kSelectionInputEnded;
  }
  // A single user whose name the argument does not match is still chosen without asking.
  if (chosen < 0) chosen = 0;
  const std::string& user = users[static_cast<size_t>(chosen)];
  char folder[kUserBufferSize] = {};
  int size = kUserBufferSize;
  const int found = aide.userDirectory(user.c_str(), folder, &size);
  if (found < 0) return found;
  folder[kUserBufferSize - 1] = '\0';
  std::string selected = wanted == SelectionResult::kUserName ? user : std::string(folder) + "\\Backup\\";
  if (selected.size() >= kSelectionBufferSize) {
    std::fprintf(console.out, palmtexts::kUserTooLong, selected.c_str());
    return kSelectionTooLong;
  }
  *result = std::move(selected);
  return 0;
}

}  // namespace palmtools
