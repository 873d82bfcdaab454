// The scripted remote interface: see rapi.h and README.md.
#include "platform/rapi/rapi.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/sys/sys.h"

namespace rapi {

namespace {

// What the script says, with the answers of a handheld that is connected and
// runs Windows CE 3.0 wherever it is silent. Without a script no handheld is
// there: the event is never signalled.
struct Script {
  int32_t initResult = 0;
  std::optional<uint64_t> eventAfter = 0;  // milliseconds after the start; none: never
  int32_t recordResult = 0;
  std::optional<std::pair<uint32_t, uint32_t>> version = std::make_pair(3u, 0u);
  std::optional<uint64_t> waitLimit;  // the longest any wait lasts, in milliseconds
  std::string record;                 // a file the calls are written down in
};

// A 32-bit result, decimal or "0x" hexadecimal.
bool parseResult(const std::string& word, int32_t& result) {
  char* end = nullptr;
  long long value = std::strtoll(word.c_str(), &end, 0);
  if (word.empty() || *end != '\0' || value < INT32_MIN || value > UINT32_MAX) return false;
  result = static_cast<int32_t>(static_cast<uint32_t>(value & 0xFFFFFFFF));
  return true;
}

Script readScript() {
  Script script;
  const char* file = std::getenv("TELVAR_RAPI");
  std::FILE* in = file != nullptr ? std::fopen(file, "r") : nullptr;
  if (in == nullptr) {
    script.eventAfter.reset();
    return script;
  }
  std::string line;
  while (readLine(in, line) == LineRead::Line) {
    std::istringstream words(line);
    std::string setting, first, second;
    words >> setting >> first >> second;
    if (setting == "init") {
      parseResult(first, script.initResult);
    } else if (setting == "event") {
      if (first == "never") script.eventAfter.reset();
      else script.eventAfter = std::strtoull(first.c_str(), nullptr, 10);
    } else if (setting == "result") {
      parseResult(first, script.recordResult);
    } else if (setting == "version") {
      if (first == "fail") script.version.reset();
      else script.version = std::make_pair(static_cast<uint32_t>(std::strtoul(first.c_str(), nullptr, 10)),
                                           static_cast<uint32_t>(std::strtoul(second.c_str(), nullptr, 10)));
    } else if (setting == "wait") {
      script.waitLimit = std::strtoull(first.c_str(), nullptr, 10);
    } else if (setting == "record") {
      size_t at = line.find_first_not_of(" \t", line.find(setting) + setting.size());
      if (at != std::string::npos) script.record = line.substr(at);
    }
  }
  std::fclose(in);
  return script;
}

// The script of the current connection, read at its start, and the time of
// that start.
Script current;
std::chrono::steady_clock::time_point startTime;
uint32_t lastEvent = 0;

// Writes one line for a call into the script's record file, if it names one.
void writeDown(const std::string& call) {
  if (current.record.empty()) return;
  if (std::FILE* out = std::fopen(current.record.c_str(), "a")) {
    std::fprintf(out, "%s\n", call.c_str());
    std::fclose(out);
  }
}


}  // namespace

int32_t ceRapiInitEx(RapiInit* init) {
  current = readScript();
  writeDown("CeRapiInitEx " + std::to_string(init->size));
  if (init->size != sizeof(RapiInit)) return kInvalidArgument;
  startTime = std::chrono::steady_clock::now();
  init->event = ++lastEvent;
  init->result = current.recordResult;
  return current.initResult;
}

uint32_t waitForEvent(uint32_t event, uint32_t timeout) {
  writeDown("WaitForSingleObject " + std::to_string(timeout));
  using std::chrono::milliseconds;
  auto now = std::chrono::steady_clock::now();
  bool ours = event == lastEvent && event != 0;
  if (ours && current.eventAfter) {
    auto signalled = startTime + milliseconds(*current.eventAfter);
    if (signalled <= now + milliseconds(timeout)) {
      std::this_thread::sleep_until(signalled);
      return kWaitSignalled;
    }
  }
  uint64_t waited = timeout;
  if (current.waitLimit && *current.waitLimit < waited) waited = *current.waitLimit;
  std::this_thread::sleep_for(milliseconds(waited));
  return kWaitTimeout;
}

bool ceGetVersionEx(CeOsVersionInfo* info) {
  writeDown("CeGetVersionEx " + std::to_string(info->size));
  if (info->size != sizeof(CeOsVersionInfo) || !current.version) return false;
  uint32_t size = info->size;
  std::memset(info, 0, sizeof *info);
  info->size = size;
  info->majorVersion = current.version->first;
  info->minorVersion = current.version->second;
  info->platformId = 3;  // Windows CE
  return true;
}

int32_t ceRapiUninit() {
  writeDown("CeRapiUninit");
  return 0;
}

}  // namespace rapi
