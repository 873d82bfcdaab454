// The fixed screen texts that telvarcli's tests expect, written out as the
// user sees them.
#ifndef TELVAR_TESTS_TELVARCLI_SCREENS_H
#define TELVAR_TESTS_TELVARCLI_SCREENS_H

#include <string>

// What the program prints before its first menu.
inline const std::string kStart = "\n\n";

// The main menu as printed before each choice; it ends with the prompt and no line end, so
// whatever is printed next (an invalid-choice line, a screen, or kExiting) follows on the same
// line.
inline const std::string kMenu =
    "****************************** Main Menu ****************************\n"
    "** (1) Perform Synchronization                                     **\n"
    "** (2) Change Sync. Mode of Subscription Sets                      **\n"
    "** (3) Change Server Settings                                      **\n"
    "** (4) View The Log                                                **\n"
    "** (5) Exit                                                        **\n"
    "==> Make a selection: ";

// Printed once, after the last menu, when Exit is chosen or input ends; the tests expect it as the
// very end of the output.
inline const std::string kExiting = "Exiting ...\n";

// Header of the settings screen; the prompts after it share one line in the captured output, since
// the typed answers do not appear there.
inline const std::string kSettingsHead =
    "*************************** Sync Settings ***************************\n"
    "** Press 'Enter' to accept current setting or enter new setting    **\n";

// Header of the mode editor; when only the configuration set exists, the menu follows it directly.
inline const std::string kSetsHead = "************************ Sync Subscription Sets *********************\n";

// Shown under each set's current-mode line; the last character of the answer picks the mode, Enter
// keeps it, and (e) leaves the editor.
inline const std::string kModeChoices =
    "** Press 'Enter' to accept current sync. mode or select a new mode **\n"
    "** (a) Skip                                                        **\n"
    "** (b) Synchronize                                                 **\n"
    "** (c) Refresh                                                     **\n"
    "** (d) Resume                                                      **\n"
    "** (e) Done with change                                            **\n"
    "==> Make a selection: ";

// Header of the log view, followed by the log text and kScreenEnd.
inline const std::string kLogHead = "****************************** Log File *****************************\n";

// The end of every screen that leads back to the menu.
inline const std::string kScreenEnd = "\n\n";

#endif
