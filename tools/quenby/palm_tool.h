// What the two Palm table tools share besides the database files and the
// user selection: the folder text, the table name rule, the usage text and
// the exit code.
#ifndef TELVAR_TOOLS_QUENBY_PALM_TOOL_H
#define TELVAR_TOOLS_QUENBY_PALM_TOOL_H

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/palm/palm_desktop.h"
#include "tools/quenby/console_input.h"

namespace palmtools {

// The folder buffer of both tools holds 131 characters and a NUL.
constexpr size_t kFolderBufferSize = 132;

// The path argument as a Windows folder text: every '/' turned into '\',
// and a final '\' unless it already ends with a separator.
std::string folderText(std::string_view path);

// A table name as the device database engine spells one: letters, digits,
// '_', '$', '#' and '@', not starting with a digit or '$'. Only such names
// reach file names and SQL.
bool isPlainTableName(std::string_view name);

// Prints the usage text with the program's own line.
void printUsage(std::FILE* out, const char* programLine);

// A run's result as a process exit code: exit codes are 8 bits, so a
// result whose low byte is zero (-512) exits with 1 instead.
int exitCodeOf(int result);

// A tool's main: binds INSTAIDE.dll (a tool that cannot bind it does not
// start: a message and -1), runs the tool on standard input and output,
// and turns its result into the exit code. Running out of memory ends the
// run with -1.
typedef int (*ToolRun)(int argc, char** argv, const palm::InstAide& aide, const Console& console);
int runTool(int argc, char** argv, ToolRun run);

}  // namespace palmtools

#endif
