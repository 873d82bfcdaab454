// A fake of the handhelds' installation programs ("Epocinst.exe",
// "CEAppMgr.exe"): tests copy it under those names where the installers
// look for them. Each run appends one line to the file named by
// TELVAR_FAKE_RECORD, tab-separated: its program file name, its working
// folder, the command-line text it was given (TELVAR_COMMAND_LINE), then
// its arguments after argument 0. When TELVAR_FAKE_HOLD names a file, it
// then waits until that file exists (or its folder is gone; at most 20
// seconds), so a test can see that nobody waits for it. It exits with
// TELVAR_FAKE_EXIT (default 0).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  std::string line = std::filesystem::path(argv[0]).filename().string();
  line += '\t';
  line += std::filesystem::current_path().string();
  line += '\t';
  const char* commandLine = std::getenv("TELVAR_COMMAND_LINE");
  line += commandLine != nullptr ? commandLine : "";
  for (int i = 1; i < argc; ++i) {
    line += '\t';
    line += argv[i];
  }
  line += '\n';
  if (const char* record = std::getenv("TELVAR_FAKE_RECORD")) {
    // One write of the whole line, so that fakes running at once do not mix
    // their lines.
    if (std::FILE* out = std::fopen(record, "a")) {
      std::fwrite(line.data(), 1, line.size(), out);
      std::fclose(out);
    }
  }
  if (const char* hold = std::getenv("TELVAR_FAKE_HOLD")) {
    // A test that has ended and removed its folder lets go as well.
    std::filesystem::path folder = std::filesystem::path(hold).parent_path();
    for (int i = 0; i < 2000 && !std::filesystem::exists(hold) && std::filesystem::exists(folder); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  const char* exitCode = std::getenv("TELVAR_FAKE_EXIT");
  return exitCode != nullptr ? std::atoi(exitCode) : 0;
}
