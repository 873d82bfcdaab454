// The read-only registry over its text file: see registry.h and README.md.
#include "platform/registry/registry.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/text.h"
#include "platform/sys/sys.h"

namespace registry {

namespace {

// Reads the registry text file named by the environment each time a key is opened, gathering the
// `name=value` lines under the header whose hive and path equal the requested key. A header naming
// a key below it only makes the key exist. splitHive and isAtOrBelow decide which headers match,
// comparing names without regard to ASCII case. queryValue then looks up a name in the gathered
// values.
bool sameName(std::string_view a, std::string_view b) { return text::compareNoCaseAscii(a, b) == 0; }

// The hive named at the start of a header's key path and the rest of the
// path after its separator.
std::optional<std::pair<Hive, std::string_view>> splitHive(std::string_view path) {
  const struct {
    std::string_view name;
    Hive hive;
  } hives[] = {{"HKEY_CURRENT_USER", Hive::CurrentUser}, {"HKEY_LOCAL_MACHINE", Hive::LocalMachine}};
  for (const auto& h : hives) {
    if (path.size() >= h.name.size() && sameName(path.substr(0, h.name.size()), h.name)) {
      std::string_view rest = path.substr(h.name.size());
      if (rest.empty()) return std::make_pair(h.hive, rest);
      // Only the exact hive name, or the name followed by a backslash, matches:
      // "HKEY_LOCAL_MACHINE\Software" gives LocalMachine and "Software", while
      // "HKEY_LOCAL_MACHINEX" matches no hive.
      if (rest[0] == '\\') return std::make_pair(h.hive, rest.substr(1));
    }
  }
  return std::nullopt;
}

// True when `inner` is `outer` or a key below it.
bool isAtOrBelow(std::string_view inner, std::string_view outer) {
  // An empty key is the hive's root, so any header of that hive makes it exist.
  if (outer.empty()) return true;
  if (inner.size() < outer.size() || !sameName(inner.substr(0, outer.size()), outer)) return false;
  // The backslash check keeps "Software\Veskar" from counting as below "Software\Vesk".
  return inner.size() == outer.size() || inner[outer.size()] == '\\';
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::string registryFile() {
  const char* file = std::getenv("TELVAR_REGISTRY");
  return file != nullptr ? file : "";
}

std::optional<Key> openKey(Hive hive, std::string_view subKey) {
  while (!subKey.empty() && subKey.back() == '\\') subKey.remove_suffix(1);
  std::string file = registryFile();
  if (file.empty()) return std::nullopt;
  std::unique_ptr<std::FILE, FileCloser> in(std::fopen(file.c_str(), "r"));
  if (!in) return std::nullopt;
  bool found = false;
  bool inKey = false;  // the lines below the current header are the key's values
  Key key;
  std::string line;
  while (readLine(in.get(), line) == LineRead::Line) {
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      // Any header line ends the previous key's values, even one without a closing bracket.
      inKey = false;
      if (line.back() != ']') continue;
      auto header = splitHive(std::string_view(line).substr(1, line.size() - 2));
      if (!header || header->first != hive || !isAtOrBelow(header->second, subKey)) continue;
      found = true;
      // The prefix already matched, so equal length means this header is the key itself.
      inKey = header->second.size() == subKey.size();
      continue;
    }
    size_t equals = line.find('=');
    if (!inKey || equals == std::string::npos) continue;
    std::string name = line.substr(0, equals);
    std::string value = line.substr(equals + 1);
    bool replaced = false;
    for (auto& entry : key.values) {
      // A repeated name overwrites the earlier value and keeps its first position.
      if (sameName(entry.first, name)) {
        entry.second = value;
        replaced = true;
      }
    }
    if (!replaced) key.values.emplace_back(std::move(name), std::move(value));
  }
  if (!found) return std::nullopt;
  return key;
}

Status queryValue(const Key& key, std::string_view name, size_t capacity, std::string& value) {
  for (const auto& entry : key.values) {
    if (!sameName(entry.first, name)) continue;
    // The value "abc" needs a capacity of 4, so a capacity of 3 returns MoreData.
    if (entry.second.size() + 1 > capacity) return Status::MoreData;
    value = entry.second;
    return Status::Ok;
  }
  return Status::NotFound;
}

}  // namespace registry
