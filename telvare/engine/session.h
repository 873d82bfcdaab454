// The SyncSession: the one handle through which a front end uses the engine.
//
// The session owns the preferences (persisted in "TELVARPREFS"), the log, the
// open configuration store "CONFIG1", the listener, the enumeration cursors
// of the set and subscription exports and the state of the run in progress.
// It holds its data folder for its whole life (the folder lock on
// kSessionLockFile), so that no second session, of any process or flavour,
// reads or writes those files beside it.
#ifndef TELVAR_ENGINE_SESSION_H
#define TELVAR_ENGINE_SESSION_H

#include <memory>
#include <string>

#include "platform/sys/folder_lock.h"
#include "telvare/engine/preferences.h"
#include "telvare/engine/sync_log.h"
#include "common/engine_files.h"
#include "common/telvare.h"
#include "common/text.h"

struct RecordStore;

namespace engine {

struct KeyStore;

// The lock file in the data folder whose exclusive lock a session holds from
// open to close. Both flavours use this name, so a desktop and a CE session
// on one folder exclude each other too.
inline constexpr const char* kSessionLockFile = engine_files::kSessionLock;

// The state of a telvarGo run.
enum RunState {
  RUN_IDLE = 0,
  RUN_ACTIVE = 1,
  RUN_CANCELED = 2,
  RUN_ENDED = 3,
  RUN_SET_FAILED = 4,
  RUN_FINISHED = 6,
  RUN_ABORTED = 7,
};

// The heap block that the exchanges of a run send their requests from and
// receive their replies into (exchange.cpp). It is kept from one exchange to
// the next, so that a run's replies reuse one allocation that only grows; a
// reply handed over to a loop is a view into it, valid until the next
// exchange. Wiped and freed when the run ends, and with the session.
struct TransferBlock {
  char* data = nullptr;
  int capacity = 0;  // bytes allocated at data
  TransferBlock() = default;
  TransferBlock(const TransferBlock&) = delete;
  TransferBlock& operator=(const TransferBlock&) = delete;
  ~TransferBlock() { release(); }
  // Wipes and frees the block.
  void release();
};

}  // namespace engine

struct XptConnection;

struct SyncSession {
  // Declared first, so that it goes last: the folder stays held until every
  // file of the session is closed.
  FolderLock folderLock;
  engine::KeyStore* keyStore = nullptr;
  XptConnection* connection = nullptr;
  int runState = engine::RUN_IDLE;
  bool resumed = false;
  bool deviceIdLocked = false;
  engine::PreferencesBlock prefs{};
  int errorCount = 0;
  RecordStore* configStore = nullptr;
  SyncListener listener = nullptr;
  void* listenerUser = nullptr;
  std::unique_ptr<engine::SyncLog> log;
  int setCursor = -1;
  int subscriptionSetRID = -1;
  int subscriptionCursor = -1;
  int runResult = 0;
  int setErrorCount = 0;
  std::string dataFolder;  // host path prefix of the engine's files, "" or ending in '/'
  engine::TransferBlock transfer;  // the run's exchanges' block
};

namespace engine {

// The host path of one of the engine's files in the data folder.
std::string dataFilePath(const SyncSession* session, const char* name);

// Writes the preferences file. Returns false when it could not be written.
bool writePrefsFile(SyncSession* session);

// Adds 1 to the session counter, writes the preferences file and returns the
// new counter.
int nextSessionNumber(SyncSession* session);

// The password that goes into a message's user description.
text::tstring messagePassword(const SyncSession* session);

// True while the preferences' trace switch is on.
bool tracing(const SyncSession* session);

// Writes one log line for a message code and an optional text (NULL: none).
// A session without a log writes nothing.
void logLine(SyncSession* session, int code, const tchar* message);

// Writes the message as an information line (code 1) while tracing is on.
void trace(SyncSession* session, text::tstring_view message);

// Calls the session's listener.
int notify(SyncSession* session, int code, const tchar* message, int* values, int kind);

}  // namespace engine

#endif
