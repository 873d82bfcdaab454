// Data source names to folders: see data_source.h.
#include "platform/kvoe/data_source.h"

#include <cstdlib>

#include "common/text.h"
#include "platform/kvoe/kvoe_error.h"
#include "platform/sys/sys.h"

namespace kvoe {

namespace {

// The folder configured for the name in KVOE_DATA_SOURCES, or empty.
std::string configuredFolder(std::string_view name) {
  const char* setting = std::getenv("KVOE_DATA_SOURCES");
  std::string_view rest = setting != nullptr ? setting : "";
  while (!rest.empty()) {
    size_t end = rest.find(';');
    std::string_view item = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    size_t equals = item.find('=');
    // Items without '=' are skipped, and the first item whose name matches, ignoring ASCII case,
    // wins.
    if (equals != std::string_view::npos && text::equalsNoCaseAscii(item.substr(0, equals), name)) {
      return std::string(item.substr(equals + 1));
    }
  }
  return std::string();
}

}  // namespace

std::string dataSourceFolder(std::string_view name) {
  if (!name.empty() && name[0] == '\\') return hostPath(name);
  // ORing 0x20 lowercases an ASCII letter, so "C:\" and "c:\" both match; substr(2) keeps the
  // backslash, so "c:\data" is resolved as "\data".
  bool drive = name.size() >= 3 && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z') && name[1] == ':' && name[2] == '\\';
  if (drive) return hostPath(name.substr(2));
  // A configured empty folder ("server=") counts as not configured, so "server" still falls back
  // to the working directory.
  std::string folder = name.empty() ? std::string() : configuredFolder(name);
  if (!folder.empty()) return folder;
  if (text::equalsNoCaseAscii(name, std::string_view("server"))) return ".";
  fail("08001", "The data source " + std::string(name) + " is not known");
}

}  // namespace kvoe
