// Checks one built library against its export list:
//   export_check <shared object> <ordinal table symbol> <export list file>
// - the shared object's dynamic symbol table defines exactly the listed
//   names and the ordinal table, nothing else;
// - the ordinal table holds exactly the listed {ordinal, name} pairs;
// - every listed name resolves.
// Prints what differs and exits 1 on any difference.
#include <dlfcn.h>
#include <elf.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/export_table.h"

namespace {

// Each line loses everything from its first '#', then adds an {ordinal, name} pair when it still
// starts with an integer followed by a name; blank, comment-only and malformed lines are skipped.
// A repeated ordinal keeps the last name read, and a file that cannot be opened gives an empty
// map. Example: "7 loaderTestAnswer # answer" gives {7, "loaderTestAnswer"}.
std::map<int, std::string> readExportList(const char* path) {
  std::map<int, std::string> list;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream fields(line);
    int ordinal;
    std::string name;
    if (fields >> ordinal >> name) list[ordinal] = name;
  }
  return list;
}

// Names of the defined global and weak symbols of the dynamic symbol table.
bool readDefinedDynamicSymbols(const char* path, std::set<std::string>& names) {
  std::ifstream in(path, std::ios::binary);
  // The whole object is read into memory; every header below is copied out of this buffer with
  // memcpy.
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < sizeof(Elf64_Ehdr)) return false;
  Elf64_Ehdr header;
  std::memcpy(&header, file.data(), sizeof header);
  // Only 64-bit ELF objects are accepted; a 32-bit one fails here like a non-ELF file.
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return false;
  // Copies the header of section `index` and returns false if that header would run past the end
  // of the buffer.
  auto section = [&](size_t index, Elf64_Shdr& out) {
    size_t offset = header.e_shoff + index * sizeof(Elf64_Shdr);
    if (offset + sizeof(Elf64_Shdr) > file.size()) return false;
    std::memcpy(&out, file.data() + offset, sizeof out);
    return true;
  };
  for (size_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr symbols;
    if (!section(i, symbols) || symbols.sh_type != SHT_DYNSYM) continue;
    Elf64_Shdr strings;
    // The dynamic symbol section's sh_link is the index of the string table that holds its symbol
    // names.
    if (!section(symbols.sh_link, strings)) return false;
    for (size_t offset = symbols.sh_offset; offset + sizeof(Elf64_Sym) <= symbols.sh_offset + symbols.sh_size;
         offset += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, file.data() + offset, sizeof symbol);
      int binding = ELF64_ST_BIND(symbol.st_info);
      // Imports (undefined symbols) and local symbols are skipped, so only what the object itself
      // defines and exports is counted.
      if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
      if (strings.sh_offset + symbol.st_name >= file.size()) return false;
      // The name is read as a NUL-terminated string starting at the string table offset plus
      // st_name.
      names.insert(file.data() + strings.sh_offset + symbol.st_name);
    }
    // Only the first dynamic symbol section is read; an object without one makes the function
    // return false.
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: export_check <shared object> <ordinal table> <export list>\n");
    return 2;
  }
  const char* objectPath = argv[1];
  const char* tableName = argv[2];
  std::map<int, std::string> list = readExportList(argv[3]);
  int failures = 0;

  // The ordinal table is exported next to the listed names, so its own symbol is expected as well.
  std::set<std::string> expected{tableName};
  for (auto& [ordinal, name] : list) expected.insert(name);
  std::set<std::string> defined;
  if (!readDefinedDynamicSymbols(objectPath, defined)) {
    std::printf("cannot read the dynamic symbols of %s\n", objectPath);
    return 1;
  }
  for (const std::string& name : defined) {
    if (expected.count(name) == 0) {
      std::printf("exported but not listed: %s\n", name.c_str());
      ++failures;
    }
  }
  for (const std::string& name : expected) {
    if (defined.count(name) == 0) {
      std::printf("listed but not exported: %s\n", name.c_str());
      ++failures;
    }
  }

  // RTLD_NOW binds every reference at load time, so an object with an unresolvable reference
  // already fails here.
  void* handle = dlopen(objectPath, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::printf("dlopen failed: %s\n", dlerror());
    return 1;
  }
  // The table is read as an array of ExportOrdinal entries that ends at the first entry whose name
  // is null.
  auto* table = static_cast<const ExportOrdinal*>(dlsym(handle, tableName));
  if (table == nullptr) {
    std::printf("no ordinal table %s\n", tableName);
    return 1;
  }
  std::map<int, std::string> inTable;
  for (; table->name != nullptr; ++table) {
    // emplace refuses a repeated ordinal and keeps the first name, so every duplicate is reported
    // once.
    if (!inTable.emplace(table->ordinal, table->name).second) {
      std::printf("ordinal %d twice in the table\n", table->ordinal);
      ++failures;
    }
  }
  // The map comparison checks ordinals and names together but does not say which pair differs.
  if (inTable != list) {
    std::printf("the ordinal table differs from the export list\n");
    ++failures;
  }
  for (auto& [ordinal, name] : list) {
    if (dlsym(handle, name.c_str()) == nullptr) {
      std::printf("%d %s does not resolve\n", ordinal, name.c_str());
      ++failures;
    }
  }
  std::printf("%s: %zu exports checked, %d problems\n", objectPath, list.size(), failures);
  // A difference exits 1, like an unreadable object; wrong usage exits 2.
  return failures == 0 ? 0 : 1;
}
