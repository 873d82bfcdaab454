// The mode editor of telvarcli; see mode_editor.h.
//
// The engine lists the configuration set first; it is not shown, since its
// mode is the engine's business. For each later set the last character of
// the typed line decides: a to d choose a mode, an empty line keeps the
// current mode value (and sets it again), anything else ends the editor and
// leaves this and every later set as they are. A set's mode is set by its
// display name.
#include "clients/telvarcli/mode_editor.h"

#include <string>
#include <string_view>

#include "clients/telvarcli/console.h"
#include "common/printable_text.h"

namespace {

// The word for a mode value; NULL for a value the editor does not know.
const char* modeName(int mode) {
  switch (mode) {
    case SYNC_SKIP: return texts::kModeSkip;
    case SYNC_SYNCHRONIZE: return texts::kModeSynchronize;
    case SYNC_REFRESH: return texts::kModeRefresh;
    case SYNC_RESUME: return texts::kModeResume;
    default: return nullptr;
  }
}

// The mode value chosen by the last character typed; -1 for done.
int chosenMode(char last, int current) {
  switch (last) {
    case 'a': return SYNC_SKIP;
    case 'b': return SYNC_SYNCHRONIZE;
    case 'c': return SYNC_REFRESH;
    case 'd': return SYNC_RESUME;
    case 0: return current;
    default: return -1;
  }
}

}  // namespace

bool EditSubsSetModes(SyncSession* session) {
  console::printHeader(texts::kSubscriptionSets);
  char name[30];
  char displayName[20];
  char type[20];
  int mode = 0;
  if (telvarGetFirstApp(session, name, displayName, type, &mode) == 0) {
    console::print(texts::kNoSubscriptionSets);
    return true;
  }
  while (telvarGetNextApp(session, name, displayName, type, &mode) != 0) {
    // The name is the server's: shown with its control characters as '?'.
    const std::string shownName = text::printable(std::string_view(displayName));
    if (const char* word = modeName(mode)) {
      console::printFormatted(texts::kCurrentModeFormat, shownName.c_str(), word);
    } else {
      console::printFormatted(texts::kInvalidModeFormat, shownName.c_str());
    }
    for (const char* line : texts::kModeChoices) console::printBodyLine(line);
    console::print(texts::kSelectionPrompt);
    std::optional<console::TypedLine> answer = console::readLine();
    if (!answer) return false;
    int chosen = chosenMode(answer->last, mode);
    console::print(texts::kScreenEnd);
    if (chosen < 0) return true;
    telvarSetSyncMode(session, displayName, chosen);
  }
  return true;
}
