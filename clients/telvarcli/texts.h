// Every text that telvarcli shows: box titles, menu and choice lines,
// prompts and their formats, and the listener's labels.
//
// The screens are built only from this table, so a text is changed here and
// nowhere else. Formats are printf formats; their arguments are named beside
// each one.
#ifndef TELVAR_CLIENTS_TELVARCLI_TEXTS_H
#define TELVAR_CLIENTS_TELVARCLI_TEXTS_H

namespace texts {

// A box header: a run of asterisks, a blank, the title, a blank and a second
// run of asterisks, 69 characters in all.
struct BoxTitle {
  const char* title;
  int asterisksBefore;
  int asterisksAfter;
};

constexpr int kBoxWidth = 69;
// A body line is "** ", the label padded with blanks to this width, "**".
constexpr int kBodyLabelWidth = 64;

constexpr BoxTitle kMainMenu{"Main Menu", 30, 28};
constexpr BoxTitle kSubscriptionSets{"Sync Subscription Sets", 24, 21};
constexpr BoxTitle kSettings{"Sync Settings", 27, 27};
constexpr BoxTitle kLogFile{"Log File", 30, 29};

// The choice lines of the main menu, for the characters '1' to '5'.
constexpr const char* kMainMenuChoices[] = {
    "(1) Perform Synchronization",
    "(2) Change Sync. Mode of Subscription Sets",
    "(3) Change Server Settings",
    "(4) View The Log",
    "(5) Exit",
};

constexpr const char* kSelectionPrompt = "==> Make a selection: ";
constexpr const char* kScreenEnd = "\n\n";
// (the character typed, kInvalidChoice)
constexpr const char* kInvalidChoiceFormat = "%c %s\n";
constexpr const char* kInvalidChoice = "is an invalid choice";
// (kExiting)
constexpr const char* kExitingFormat = "%s ...\n";
constexpr const char* kExiting = "Exiting";

// Mode editor.
constexpr const char* kNoSubscriptionSets = "No subscription sets!\n";
// (display name, mode name)
constexpr const char* kCurrentModeFormat = "Current sync. mode for '%s' is %s\n";
// (display name)
constexpr const char* kInvalidModeFormat = "Invalid sync. mode for '%s'\n";
constexpr const char* kModeSkip = "Skip";
constexpr const char* kModeSynchronize = "Synchronize";
constexpr const char* kModeRefresh = "Refresh";
constexpr const char* kModeResume = "Resume";
constexpr const char* kModeChoices[] = {
    "Press 'Enter' to accept current sync. mode or select a new mode",
    "(a) Skip",
    "(b) Synchronize",
    "(c) Refresh",
    "(d) Resume",
    "(e) Done with change",
};

// Settings editor.
constexpr const char* kSettingsHelp = "Press 'Enter' to accept current setting or enter new setting";
// (label, current value)
constexpr const char* kValuePromptFormat = "%s [%s]: ";
// (label, current value): the port's prompt has its blank before the colon.
constexpr const char* kPortPromptFormat = "%s [%s] :";
constexpr const char* kDeviceIdLabel = "Device ID";
constexpr const char* kServerLabel = "Server";
constexpr const char* kPortLabel = "Server port";
constexpr const char* kUserLabel = "Username";
// (kPasswordLabel), then one kPasswordMask per character, then kPasswordPromptEnd
constexpr const char* kPasswordPromptFormat = "%s [";
constexpr const char* kPasswordLabel = "Password";
constexpr const char* kPasswordMask = "*";
constexpr const char* kPasswordPromptEnd = "]: ";
// (kSavePasswordLabel, kYes, kNo, kYes or kNo): no blank after the colon.
constexpr const char* kSavePasswordFormat = "%s (%s/%s)? [%s]:";
constexpr const char* kSavePasswordLabel = "Save password";
// (kTraceLabel, kYes, kNo, current switch)
constexpr const char* kTraceFormat = "%s (%s/%s)? [%s]: ";
constexpr const char* kTraceLabel = "Trace";
constexpr const char* kYes = "Y";
constexpr const char* kNo = "N";
constexpr const char* kTimeoutLabel = "Timeout";
// (kTimeoutLabel, kTimeoutMinimum or kTimeoutNever)
constexpr const char* kTimeoutWordFormat = "%s [%s]: ";
// (kTimeoutLabel, whole minutes as "%d")
constexpr const char* kTimeoutMinutesFormat = "%s [%s min]: ";
constexpr const char* kTimeoutMinimum = "minimum";
constexpr const char* kTimeoutNever = "never";
// (kInvalidTimeout)
constexpr const char* kInvalidTimeoutFormat = "%s\n";
constexpr const char* kInvalidTimeout = "Invalid timeout";

// Listener. (label, text)
constexpr const char* kListenerLineFormat = "%s: %s\n";
constexpr const char* kErrorLabel = "Error";
constexpr const char* kStatusLabel = "Status";
constexpr const char* kConclusionLabel = "Conclusion";
// (question text, kYes, kNo)
constexpr const char* kQuestionFormat = "%s [%s/%s] ";

// Start-up failure, on standard error.
constexpr const char* kSessionOpenFailed = "telvarcli: the sync session could not be opened\n";
// (the engine's text of why it refused the session, e.g. another session
// holds the working folder)
constexpr const char* kSessionRefusedFormat = "telvarcli: %s\n";

}  // namespace texts

#endif
