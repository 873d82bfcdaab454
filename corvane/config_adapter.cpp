// The configuration adapter: the eight vost* entry points through which the
// engine runs the configuration subscription with corvane as its plug-in.
//
// One run: vostInitialize opens (or creates) "CONFIG1", "MISC1" and
// "FILES1"; vostPrepareMessage asks for the configuration with one REFRESH
// or SYNCHRONIZE element; vostApplyMessage takes each reply message: the
// server's error list becomes a message to the listener, each configuration
// section goes to the section merge (config_merge.h), and after the last
// message the sweep (config_sweep.h) removes what the server no longer
// sends. Every failure goes to the listener with code -2, which fails the
// subscription (and with it the run).
#include <new>

#include "corvane/adapter_messages.h"
#include "common/adapter_plugin_scaffold.h"
#include "common/attribute_text.h"
#include "common/codepages.h"
#include "common/sync_mode.h"
#include "corvane/config_merge.h"
#include "corvane/config_sweep.h"
#include "corvane/config_sync_state.h"
#include "corvane/reply_tree.h"
#include "common/text.h"

namespace corvane {

bool ConfigSyncState::ensureWorkBuffer() {
  if (workBuffer == nullptr) workBuffer.reset(new (std::nothrow) uint8_t[kWorkBufferSize]());
  return workBuffer != nullptr;
}

namespace {

namespace messages = adapter_messages;

// What an entry point that runs out of memory reports: the work buffer's
// message, KRTC115E.
constexpr const tchar* kOutOfMemory = messages::kNoWorkBuffer;

// Allocates the work buffer, or reports KRTC115E and gives false.
bool haveWorkBuffer(ConfigSyncState& state) {
  if (state.ensureWorkBuffer()) return true;
  state.reportFailure(messages::kNoWorkBuffer);
  return false;
}

// Opens the store, creating it with the record size when it cannot be
// opened; reports the message when neither works.
bool openStore(ConfigSyncState& state, StoreHandle& handle, const tchar* name, unsigned recordSize,
               const tchar* failure) {
  if (handle != nullptr) return true;
  handle.reset(confOpenDB(name));
  if (handle == nullptr && confCreateDB(name, recordSize) == 0) handle.reset(confOpenDB(name));
  if (handle != nullptr) return true;
  state.reportFailure(failure);
  return false;
}

// The text a server error code is reported as: its message, or the code
// itself when the table does not know it.
const tchar* serverErrorText(const tchar* code) {
  for (const messages::ServerError& error : messages::kServerErrors) {
    if (text::tstring_view(error.code) == text::tstring_view(code)) return error.message;
  }
  return code;
}

// Reports the first ERROR of the message's error list that carries a code.
// True when there was one.
bool reportServerError(ConfigSyncState& state, Node* message) {
  Node* errorList = firstChildElement(message, TAG_ERROR_LIST);
  for (Node* error : childElements(errorList, TAG_ERROR)) {
    const tchar* code = nodeGetAttribute(error, ATTR_ERROR);
    if (code == nullptr) continue;
    state.reportFailure(serverErrorText(code));
    return true;
  }
  return false;
}

// Hands each section of the message's REFRESH_RESULT to the merge: every
// DATA_COL whose first DESCRIPTION has ID "data" (any case) and a name. A
// section whose merge failed ends the walk, and the download counts as
// failed.
void mergeSections(ConfigSyncState& state, Node* message) {
  Node* result = firstChildElement(message, TAG_REFRESH_RESULT);
  for (Node* column : childElements(result, TAG_DATA_COL)) {
    Node* description = firstChildElement(column, TAG_DESCRIPTION);
    if (description == nullptr || !attributeEqualsNoCase(description, ATTR_UPPER_ID, T("data"))) continue;
    const tchar* name = nodeGetAttribute(description, ATTR_NAME);
    if (name == nullptr) continue;
    if (!mergeSection(state, text::tstring_view(name), column)) {
      state.downloadFailed = true;
      return;
    }
  }
}

// Applies one reply message; see vostApplyMessage.
int applyMessage(ConfigSyncState& state, Node* message) {
  if (!haveWorkBuffer(state)) return -1;
  if (state.messagesApplied == 0) {
    // Marks left by an earlier download that never ended are cleared first.
    for (Section section : {Section::kConfig, Section::kMisc, Section::kFiles}) {
      if (!setMarks(state, section, 0)) state.downloadFailed = true;
    }
  }
  int result = 0;
  if (reportServerError(state, message)) {
    result = -1;
  } else {
    mergeSections(state, message);
  }
  const tchar* last = nodeGetAttribute(message, ATTR_LAST_MESSAGE);
  if (last == nullptr || attributeEqualsNoCase(message, ATTR_LAST_MESSAGE, T("true"))) {
    result = sweep(state);
    state.workBuffer.reset();
  }
  ++state.messagesApplied;
  return result;
}

// Adds the request for the configuration to the outgoing message.
int prepareRequest(ConfigSyncState& state, Node* message) {
  if (!haveWorkBuffer(state)) return -1;
  int tag;
  switch (state.mode) {
    case RESUME_MODE_REFRESH: tag = TAG_REFRESH; break;
    case RESUME_MODE_SYNCHRONIZE: tag = TAG_SYNCHRONIZE; break;
    default:
      state.reportFailure(messages::kUnexpectedMode);
      return -1;
  }
  Node* request = nodeCreate(message, NODE_ELEMENT, tag);
  if (request == nullptr || nodeAppendChild(message, request) == nullptr) return -1;
  nodeSetAttributeSZ(request, ATTR_ID, T("1"));
  return 1;
}

// Takes the mode from the resume record (a configuration download always
// starts over) and opens the three stores; see vostInitialize.
int initialize(ConfigSyncState& state, ResumeRecord* resume) {
  if (resume != nullptr) {
    state.mode = resume->mode;
    if (resume->state != SUBS_NEW) resume->state = SUBS_NEW;
  }
  if (!openStore(state, state.config, CONFIG_STORE_NAME, ADAPTER_ENTRY_RECORD_SIZE, messages::kConfigStoreFailed) ||
      !openStore(state, state.misc, MISC_STORE_NAME, MISC_RECORD_SIZE, messages::kMiscStoreFailed) ||
      !openStore(state, state.files, FILES_STORE_NAME, FILE_ENTRY_RECORD_SIZE, messages::kFilesStoreFailed)) {
    return -1;
  }
  return 0;
}

}  // namespace
}  // namespace corvane

using corvane::ConfigSyncState;

ADAPTER_PLUGIN_HANDLE_ENTRY_POINTS(ConfigSyncState)

extern "C" {

// Takes the mode from the resume record and opens the three stores. A
// configuration download never resumes in the middle: a record in any other
// state is set back to SUBS_NEW, so an interrupted one starts over. The
// initialization and configuration texts are not used. 0, or -1 after a
// store message (the stores opened before it stay open until vostClose).
int vostInitialize(void* adapter, ResumeRecord* resume, const tchar* initText, const tchar* configText) {
  return adapter_plugin::run<ConfigSyncState>(adapter, corvane::kOutOfMemory, [&](ConfigSyncState& state) {
    return corvane::initialize(state, resume);
  });
}

// Adds the request (REFRESH id="1" in refresh mode, SYNCHRONIZE id="1" in
// synchronize mode); it is the only message, so 1. -1 after a message. The
// send budget is not needed: the request is a few bytes.
int vostPrepareMessage(void* adapter, Node* message, int sendBudget) {
  return adapter_plugin::run<ConfigSyncState>(adapter, corvane::kOutOfMemory, [&](ConfigSyncState& state) {
    return message != nullptr ? corvane::prepareRequest(state, message) : -1;
  });
}

// Applies one reply message. After the last message (last_message missing
// or "true") the sweep's result, 0; otherwise -1 when the message carried a
// server error, else 0. Running out of memory is reported as KRTC115E and
// counts as a failed download, so no sweep removes what was not merged.
int vostApplyMessage(void* adapter, Node* message) {
  return adapter_plugin::run<ConfigSyncState>(adapter, corvane::kOutOfMemory, [&](ConfigSyncState& state) {
    return message != nullptr ? corvane::applyMessage(state, message) : -1;
  });
}

// The configuration subscription has no follow-up task.
int vostNextTask(void* adapter, tchar* task) { return 0; }

int vostOnMessageSent(void* adapter, int messageNumber, int last) { return 0; }

}  // extern "C"
