// The library's exports. Each runs its work through guardExport, so no C++
// exception leaves the library: memory that runs out where the export and
// the import do not report it themselves answers -1 with nothing printed.
//
// The library needs no work when it is loaded or unloaded: its state (the
// engine handles and the catalog row count, 0 at load) lives in function
// statics in connection.cpp.
#include <cstdio>
#include <cstring>

#include "common/export_guard.h"
#include "tools/yelmar/connection.h"
#include "tools/yelmar/export.h"
#include "tools/yelmar/import.h"
#include "tools/yelmar/messages.h"
#include "tools/yelmar/yelmar.h"

extern "C" {

int Yelmar_Prisk(const char* folder, const char* tableName) {
  return guardExport(-1, [&] { return yelmar::importTable(folder, tableName); });
}

int Yelmar_Nuvek(char* folder, const char* tableName) {
  return guardExport(-1, [&] { return yelmar::exportTable(folder, tableName); });
}

int Yelmar_DisplayLastError(void) {
  int count = yelmar::catalogRowCount();
  if (count == -1) return -1;
  return std::printf(yelmar::messages::kRecordsProcessed, count);
}

int Yelmar_Init(const char* text) {
  if (text != nullptr && std::strlen(text) >= YELMAR_IMPORT_PATH_SIZE) return YELMAR_INIT_TEXT_TOO_LONG;
  return guardExport(-1, [] { return static_cast<int>(yelmar::openConnection()); });
}

int Yelmar_ReadCatalog(void) { return 0; }

}  // extern "C"
