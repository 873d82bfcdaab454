// Program start, standing in for the Windows calls that start a program
// (CreateProcess, ShellExecute): a program is started with an array of
// arguments in a working folder through posix_spawn, never through a shell,
// so a path with blanks stays one argument. The command-line text that
// Windows would hand the program is kept for the record: the child finds it
// in its environment as TELVAR_COMMAND_LINE.
//
// A started program is either waited for (its exit code) or left to run;
// those left to run are reaped when they end, at the next start or wait.
#ifndef TELVAR_PLATFORM_PROCESS_H
#define TELVAR_PLATFORM_PROCESS_H

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace process {

// A started program, until it is waited for or left to run.
struct Child {
  pid_t pid;
};

// Starts `program` (a Linux path; a relative one is taken from the caller's
// working folder) with `arguments`, argument 0 first, in `workingFolder` (a
// Linux path; empty: the caller's working folder). The
// child's environment is the caller's with TELVAR_COMMAND_LINE set to
// `commandLine`. Returns nullopt when the program cannot be started (it is
// missing or not executable, the folder is missing).
// REQUIRES: arguments is not empty.
std::optional<Child> start(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& workingFolder, std::string_view commandLine);

// Waits for the child to end and returns its exit code (0-255), or 128 plus
// the signal's number when a signal ended it; nullopt when it cannot be
// waited for.
std::optional<int> wait(Child child);

// Leaves the child to run: it is reaped when it has ended, at a later start
// or wait of this process (or by the system when this process ends first).
void leaveRunning(Child child);

}  // namespace process

#endif
