// The driver and the transcript of the headless window system.
//
// The driver runs a script of user steps at the idle point of every modal
// loop (message loop, dialog, message box) of the process: choose a menu
// command, click a control, type into an edit, select a list line, answer a
// message box, press a key, wait for a text. A step that cannot be done yet
// (its control is not there, disabled, or its text has not come) is tried
// again at the next idle point until its time-out; a step that times out, or
// a script that has ended while a loop waits for the user, ends every loop:
// message boxes answer their last button, dialogs end with IDCANCEL and the
// message loop gets WM_QUIT with 1. The script's format is in README.md.
//
// The transcript records what would be shown: top-level windows, dialogs
// with all their controls when they open, every later change of a text,
// check, list, enabled or visible state, message boxes with their flags and
// answers, the driver's steps (lines starting with "> ") and its failure
// (a line starting with "! "). Password edits show one '*' per character.
// Lines are UTF-8.
#ifndef TELVAR_PLATFORM_UI_DRIVER_H
#define TELVAR_PLATFORM_UI_DRIVER_H

#include <string>
#include <string_view>

namespace ui {

// Replaces the script. Returns false (and keeps no script) when a line does
// not parse; `error` then says which and why.
bool setScript(std::string_view script, std::string* error = nullptr);

// Reads the script file named by TELVAR_UI_SCRIPT and sends the transcript
// to the file named by TELVAR_UI_TRANSCRIPT ("-": standard output). Without
// TELVAR_UI_SCRIPT the script is empty. False (with `error`) when the script
// cannot be read or parsed, or the transcript file cannot be made.
bool setUpFromEnvironment(std::string* error = nullptr);

// Empty while the driver has not failed; else why it failed.
std::string driverFailure();
// True when every step of the script has been done.
bool scriptDone();

// The transcript so far, one line per "\n".
std::string transcript();
// Adds a line of the program's own to the transcript.
void transcriptLine(std::string_view line);
// Also writes every transcript line, from now on, to the file ("-":
// standard output; empty: nowhere). False when it cannot be made.
bool setTranscriptFile(const std::string& path);

// Forgets the script, the failure and the transcript, and destroys every
// window left over by the calling thread (tests run one program after
// another in one process).
void resetSession();

}  // namespace ui

#endif
