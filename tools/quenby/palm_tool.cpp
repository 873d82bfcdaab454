// What the Palm table tools share: see palm_tool.h.
#include "tools/quenby/palm_tool.h"

#include <new>

#include "common/table_name.h"
#include "tools/quenby/texts.h"

namespace palmtools {

std::string folderText(std::string_view path) {
  std::string folder(path);
  for (char& c : folder) {
    if (c == '/') c = '\\';
  }
  // An empty path gives "\", and "data/x" gives "data\x\"; a path already ending in '\' (or '/')
  // gets no second one.
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  return folder;
}

bool isPlainTableName(std::string_view name) { return table_name::isPlainIdentifier(name); }

void printUsage(std::FILE* out, const char* programLine) {
  std::fprintf(out, "%s%s%s", palmtexts::kUsage, programLine, palmtexts::kUsageEnd);
}

// Only the low 8 bits of a result survive as an exit code. -512 has a zero low byte, so it becomes
// 1; -1 keeps 0xFF, and 0 stays 0.
int exitCodeOf(int result) { return (result != 0 && (result & 0xFF) == 0) ? 1 : result; }

int runTool(int argc, char** argv, ToolRun run) {
  Console console{stdin, stdout};
  int result = -1;
  palm::InstAide aide;
  if (!palm::bindInstAide(&aide)) {
    std::fprintf(console.out, "%s", palmtexts::kCannotBind);
  } else {
    try {
      result = run(argc, argv, aide, console);
    } catch (const std::bad_alloc&) {
      result = -1;
    }
  }
  std::fflush(console.out);
  return exitCodeOf(result);
}

}  // namespace palmtools
