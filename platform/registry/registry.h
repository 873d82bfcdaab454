// The desktop registry, read-only, standing in for the Windows registry
// calls the installers make: open a key of one of the two hives for reading
// and read a string value into a text of fixed size.
//
// The registry lives in a text file named by TELVAR_REGISTRY (its format is
// in README.md). Without the variable, or without the file, every key is
// missing. The file is read when a key is opened, so a test may rewrite it
// between two runs.
#ifndef TELVAR_PLATFORM_REGISTRY_H
#define TELVAR_PLATFORM_REGISTRY_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace registry {

enum class Hive { CurrentUser, LocalMachine };

// The answer of a value read: the value was read, no such value, or the
// value (with its terminating NUL) does not fit the caller's text.
enum class Status { Ok, NotFound, MoreData };

// An open key: the string values it held when it was opened.
struct Key {
  std::vector<std::pair<std::string, std::string>> values;
};

// Opens the key `subKey` ("Software\Veskar\Kelvo Anyroam\CurrentVersion")
// of the hive for reading. Key names are compared without regard to ASCII
// case; a key exists when the file names it or a key below it. Returns
// nullopt when the key does not exist.
std::optional<Key> openKey(Hive hive, std::string_view subKey);

// Reads the value `name` (compared without regard to ASCII case) into
// `value`, when its bytes and a terminating NUL fit `capacity` bytes, as the
// Windows call would fill a buffer of that size. On NotFound and MoreData
// `value` is left as it was.
Status queryValue(const Key& key, std::string_view name, size_t capacity, std::string& value);

// The registry file: TELVAR_REGISTRY, or empty when unset.
std::string registryFile();

}  // namespace registry

#endif
