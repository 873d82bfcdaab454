// The database adapter plug-in: the vost* entry points of a database
// subscription, the instance's initialization (connection and tables) and
// its close.
//
// The handle and the listener come from the plug-in scaffold
// (common/adapter_plugin_scaffold.h); vostClose is the adapter's own, since
// closing reorganises the tables and ends the connection. The EPOC build
// adds E32Dll and the trivial object of its library conventions; its export
// list names them with the entry points, by ordinal only.
#include "adapters/fenwar/apply.h"
#include "adapters/fenwar/column_cache.h"
#include "adapters/fenwar/connection.h"
#include "adapters/fenwar/fenwar_messages.h"
#include "adapters/fenwar/report.h"
#include "adapters/fenwar/sync_state.h"
#include "adapters/fenwar/table_setup.h"
#include "adapters/fenwar/upload.h"
#include "adapters/fenwar/writer_locks.h"
#include "common/export_guard.h"
#include "common/message_codes.h"
#include "common/pair_text.h"

namespace fenwar {

namespace {

// Reads id, subs and op from the initialization text, each cut to its room;
// a later pair overwrites an earlier one, other keys are ignored.
void parseInitText(DatabaseSyncState& state, text::tstring_view initText) {
  state.id.clear();
  state.subs.clear();
  state.op.clear();
  text::forEachPair(initText, text::PairRules{}, [&](text::tstring_view key, text::tstring_view value) {
    auto keep = [&](text::tstring& field, size_t room) { field.assign(value.substr(0, room - 1)); };
    if (text::equalsNoCaseAscii(key, text::tstring_view(T("id")))) keep(state.id, kIdRoom);
    if (text::equalsNoCaseAscii(key, text::tstring_view(T("subs")))) keep(state.subs, kSubsRoom);
    if (text::equalsNoCaseAscii(key, text::tstring_view(T("op")))) keep(state.op, kOpRoom);
  });
}

// vostInitialize's work: see README.md. 0, or -1 after reporting.
int initialize(DatabaseSyncState& state, ResumeRecord& resume, text::tstring_view initText) {
  if (cancelRequested(state)) return -1;
  // An interrupted upload starts again from its first message.
  if (resume.mode == kModeSynchronize && resume.state == SUBS_PUSH) {
    resume.state = SUBS_NEW;
    resume.message = 1;
  }
  state.mode = resume.mode;
  state.resumeState = resume.state;
  parseInitText(state, initText);
  if (openConnection(state) != 0) return -1;
  if (loadTableDefinitions(state) != 0) return -1;
  // A table with changes not yet sent restarts a resumed subscription.
  if (state.resumeState == 0 && resume.state != SUBS_NEW) {
    resume.state = SUBS_NEW;
    resume.message = 1;
  }
  if (state.mode == kModeSynchronize) state.uploadState = state.resumeState != 0 ? kUploadFinished : kUploadNothingRead;
  if (state.tables.empty()) {
    reportAdapterError(state, MSG_ADAPTER_FAILURE, messages::kNoTables);
    return -1;
  }
  return cancelRequested(state) ? -1 : 0;
}

// vostClose's work; copes with a state that never connected or whose
// initialization failed half-way.
void close(DatabaseSyncState& state) {
  reorgTables(state);
  freeUploadCursor(state);
  state.columns.clear();
  state.tables.clear();
  closeConnection(state);
  unlockTables(state);
}

}  // namespace

// What ordinal 1 of the EPOC build hands out.
struct TrivialObject {};

}  // namespace fenwar

using fenwar::DatabaseSyncState;

extern "C" {

void* vostOpen(void) { return adapter_plugin::open<DatabaseSyncState>(); }

int vostSetListener(void* adapter, void* context, AdapterListener listener) {
  return adapter_plugin::setListener<DatabaseSyncState>(adapter, context, listener);
}

// Its result carries no meaning; a NULL handle is ignored.
int vostClose(void* adapter) {
  auto* state = static_cast<DatabaseSyncState*>(adapter);
  if (state != nullptr) guardExport([&] { fenwar::close(*state); });
  return adapter_plugin::close<DatabaseSyncState>(adapter);
}

// The configuration text is not read.
int vostInitialize(void* adapter, ResumeRecord* resume, const tchar* initText, const tchar* configText) {
  return adapter_plugin::run<DatabaseSyncState>(adapter, fenwar::messages::kOutOfMemory, [&](DatabaseSyncState& state) {
    if (resume == nullptr) return -1;
    return fenwar::initialize(state, *resume, initText != nullptr ? text::tstring_view(initText) : text::tstring_view());
  });
}

// A refresh request, or the next message of changed rows.
int vostPrepareMessage(void* adapter, Node* message, int sendBudget) {
  return adapter_plugin::run<DatabaseSyncState>(adapter, fenwar::messages::kOutOfMemory, [&](DatabaseSyncState& state) {
    return fenwar::prepareMessage(state, message, sendBudget);
  });
}

// The server's rows of one received message.
int vostApplyMessage(void* adapter, Node* message) {
  return adapter_plugin::run<DatabaseSyncState>(adapter, fenwar::messages::kOutOfMemory, [&](DatabaseSyncState& state) {
    return fenwar::applyMessage(state, message);
  });
}

// After the last message of a synchronize: the marks of what was sent are cleared.
int vostOnMessageSent(void* adapter, int messageNumber, int last) {
  return adapter_plugin::run<DatabaseSyncState>(adapter, fenwar::messages::kOutOfMemory,
                                                [&](DatabaseSyncState& state) { return fenwar::onMessageSent(state, last); });
}

// A database subscription has no follow-up task.
int vostNextTask(void* adapter, tchar* task) { return 0; }

#if defined(TELVAR_EPOC) && TELVAR_EPOC
// The library's entry point of the EPOC conventions: nothing to do.
int E32Dll(int reason) { return 0; }

// The trivial object the EPOC library conventions ask ordinal 1 to make. It
// holds nothing; one object, owned by the library, serves every caller.
void* fenwarTrivialObject(void) {
  static fenwar::TrivialObject object;
  return &object;
}
#endif

}  // extern "C"
