// The client's shared record and the binding of the engine by ordinal; see
// client_context.h.
#include "clients/telvar/client_context.h"

#include "platform/loader/loader.h"

namespace {

// Keeps the client's process-wide state in function-local statics and binds the engine's entry
// points into an EngineTable. clientContext, clientWindows and settingsRecord each create their
// object on the first call and return that same object on every later call, so all files share one
// record. FillEngineTable either copies the table that replaceEngineTable set, or loads the engine
// library and resolves each entry point by ordinal. The main window calls FillEngineTable before
// any other engine call. While gReplacement is non-null, FillEngineTable never loads the library.
const EngineTable* gReplacement = nullptr;

// Resolves one entry point by its ordinal of the engine's export list into
// a typed pointer; false when the library has no such ordinal.
template <typename Entry>
bool bind(loader::Library* library, int ordinal, Entry* entry) {
  // A missing ordinal gives a null address, and that null is still written into the entry.
  void* address = loader::resolveByOrdinal(library, ordinal);
  *entry = reinterpret_cast<Entry>(address);
  return address != nullptr;
}

}  // namespace

ClientContext& clientContext() {
  static ClientContext context;
  return context;
}

ClientWindows& clientWindows() {
  static ClientWindows windows;
  return windows;
}

PrefsRecord& settingsRecord() {
  static PrefsRecord record{};
  return record;
}

bool FillEngineTable(EngineTable* table) {
  if (gReplacement != nullptr) {
    *table = *gReplacement;
    return true;
  }
  loader::Library* library = loader::loadLibrary("telvare.dll");
  if (library == nullptr) return false;
  EngineTable t{};
  // The && chain stops at the first ordinal that fails, so later fields of t stay null. Ordinals
  // follow the engine's numbering, not the field order: open is 1, close is 2 and getVersion is 3.
  // Ordinal 10 is never requested.
  bool ok = bind(library, 1, &t.open) && bind(library, 3, &t.getVersion) && bind(library, 2, &t.close) &&
            bind(library, 4, &t.go) && bind(library, 5, &t.setListener) && bind(library, 7, &t.getPrefs) &&
            bind(library, 6, &t.setPrefs) && bind(library, 9, &t.getPref) && bind(library, 8, &t.setPref) &&
            bind(library, 11, &t.defaultListener) && bind(library, 12, &t.getFirstApp) &&
            bind(library, 13, &t.getNextApp) && bind(library, 14, &t.setSyncMode) &&
            bind(library, 15, &t.isEncryptKey) && bind(library, 16, &t.saveEncryptKey) &&
            bind(library, 17, &t.genDesKey) && bind(library, 18, &t.getFirstSubsSet) &&
            bind(library, 19, &t.getNextSubsSet) && bind(library, 20, &t.getFirstSubs) &&
            bind(library, 21, &t.getNextSubs) && bind(library, 22, &t.describeSubsSet) &&
            bind(library, 23, &t.describeSubs) && bind(library, 24, &t.setSubsSetSyncMode) &&
            bind(library, 25, &t.setSubsSyncMode) && bind(library, 26, &t.openEx);
  // t is copied out only when all 25 entries are bound, so a failure leaves the caller's table as
  // it was.
  if (ok) *table = t;
  return ok;
}

ClientContext* PrepareClientContext() {
  ClientContext& context = clientContext();
  // When binding fails, context.table keeps whatever it held before, because FillEngineTable
  // writes only on success.
  FillEngineTable(&context.table);
  context.cancel = 0;
  return &context;
}

int SetEngineHandle(SyncSession* handle) {
  clientContext().engine = handle;
  return handle != nullptr ? 1 : 0;
}

SyncSession* GetEngineHandle() { return clientContext().engine; }

// Only the pointer is stored, not a copy, so the table must outlive every later FillEngineTable
// call that reads it.
void replaceEngineTable(const EngineTable* table) { gReplacement = table; }
