// The main menu of telvarcli; see main_menu.h.
#include "clients/telvarcli/main_menu.h"

#include <cstdio>
#include <string>

#include "clients/telvarcli/console.h"
#include "clients/telvarcli/log_view.h"
#include "clients/telvarcli/mode_editor.h"
#include "clients/telvarcli/settings.h"
#include "clients/telvarcli/sync_run.h"

int ReadMenuChoice() {
  console::printHeader(texts::kMainMenu);
  for (const char* choice : texts::kMainMenuChoices) console::printBodyLine(choice);
  console::print(texts::kSelectionPrompt);
  std::optional<console::TypedLine> line = console::readLine();
  if (!line) return kEndOfInput;
  // The byte is read as unsigned so that a character above 127 cannot come out negative and equal
  // kEndOfInput; for example, a line "x3" selects '3'.
  return static_cast<unsigned char>(line->last);
}

void ExitClient(SyncSession* session) {
  console::printFormatted(texts::kExitingFormat, texts::kExiting);
  console::flush();
  telvarClose(session);
}

int RunConsoleClient() {
  std::string refusal;
  SyncSession* session = OpenEngineWithDefaults(&refusal);
  if (session == nullptr) {
    // Standard output is flushed first so that anything already printed appears before the error
    // text on standard error.
    console::flush();
    if (refusal.empty()) std::fputs(texts::kSessionOpenFailed, stderr);
    else std::fprintf(stderr, texts::kSessionRefusedFormat, refusal.c_str());
    return 1;
  }
  for (;;) {
    int choice = ReadMenuChoice();
    // Only the two editors' answers can change inputOpen after this.
    bool inputOpen = choice != kEndOfInput;
    switch (choice) {
      case '1':
        console::print(texts::kScreenEnd);
        RunSync(session);
        break;
      case '2':
        console::print(texts::kScreenEnd);
        inputOpen = EditSubsSetModes(session);
        break;
      case '3':
        console::print(texts::kScreenEnd);
        inputOpen = EditSettings(session);
        break;
      case '4':
        console::print(texts::kScreenEnd);
        PrintLog();
        break;
      case '5':
      case kEndOfInput:
      // An empty line reads as 0 and simply shows the menu again; '5' and the end of input leave
      // through the check below.
      case 0:
        break;
      default:
        console::printFormatted(texts::kInvalidChoiceFormat, choice, texts::kInvalidChoice);
        break;
    }
    // The end of input, here or inside a screen, acts as Exit.
    if (choice == '5' || !inputOpen) {
      // Both ways out pass through ExitClient, so the session is closed once on every exit from
      // the loop.
      ExitClient(session);
      return 0;
    }
  }
}
