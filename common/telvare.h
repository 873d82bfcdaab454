// The sync engine's interface: `telvare` / `telvare_ce`.
//
// A front end opens a SyncSession, reads and sets its preferences, lists the
// subscription sets with their modes, runs a synchronization with telvarGo
// and learns about the run through its SyncListener. Text is `tchar`: 8-bit
// in the desktop build, UTF-16 in the CE build. Every function is exported by
// name with a fixed ordinal (telvare/engine/telvare.exports).
#ifndef TELVAR_COMMON_TELVARE_H
#define TELVAR_COMMON_TELVARE_H

#include "common/tchar.h"
#include "common/version.h"

extern "C" {

typedef struct SyncSession SyncSession;

// What telvarSetPrefs and telvarGetPrefs exchange whole with the caller.
typedef struct PrefsRecord {
  tchar deviceId[30];
  int deviceIdLocked;  // filled by telvarGetPrefs, ignored by telvarSetPrefs
  tchar serverHost[50];
  tchar serverPort[6];
  tchar userName[256];
  tchar password[56];
} PrefsRecord;

// One preference, one bit each.
enum PrefId {
  PREF_DEVICE_ID = 1,
  PREF_SERVER = 2,
  PREF_PORT = 4,
  PREF_USER = 8,
  PREF_SAVED_PASSWORD = 16,
  PREF_PASSWORD = 32,
  PREF_PUSH_TIMEOUT = 64,
  PREF_TIMEOUT = 128,
  PREF_TRACE = 256,
  PREF_SERVER_PATH = 512,
  PREF_PIM_SYNC_PATH = 1024,
};

// Mode flags taken by the mode exports, and mode values given back.
enum SyncMode {
  SYNC_SKIP = 0,
  SYNC_SYNCHRONIZE = 1,
  SYNC_REFRESH = 2,
  SYNC_RESUME = 4,
  SYNC_MIXED = 8,
  SYNC_NO_CONFIG = 0x10,
  SYNC_BY_SIGNATURE = 0x20,
  SYNC_BY_NAME = 0x40,
};

// The result of telvarGo.
enum GoResult { GO_OK = 0, GO_ERRORS = 1, GO_CANCELED = -1, GO_FAILED = -2 };

// The kinds of listener calls.
enum ListenerKind {
  LISTEN_ADAPTER_ERROR = 0x01,
  LISTEN_ERROR = 0x02,
  LISTEN_ENGINE_ERROR = 0x08,
  LISTEN_STATUS = 0x10,
  LISTEN_QUESTION = 0x20,
  LISTEN_CANCEL_POLL = 0x40,
  LISTEN_EVENT = 0x80,
  LISTEN_END = 0x100,
};

// A listener's answer to a LISTEN_QUESTION: retry (1, or 3, the default
// listener's), cancel the whole run (0); any other answer fails the
// subscription's set (the default listener gives 2).
enum QuestionAnswer {
  ANSWER_CANCEL_RUN = 0,
  ANSWER_RETRY = 1,
  ANSWER_FAIL_SET = 2,
  ANSWER_RETRY_AGAIN = 3,
};

// A listener's answer to a LISTEN_CANCEL_POLL: bit 0 set cancels the run.
enum { ANSWER_CANCEL_BIT = 1 };

// The front end's listener, called synchronously on the thread that runs
// telvarGo. text is never NULL; values is NULL or points to two ints. The
// answer counts only for questions and cancel polls.
typedef int (*SyncListener)(void* user, int code, const tchar* text, int* values, int kind);

// NULL when no session can be opened: see telvarOpenEx, which says why.
SyncSession* telvarOpen(void);                                                      // 1
void telvarClose(SyncSession* session);                                             // 2
int telvarGetVersion(void);                                                         // 3
int telvarGo(SyncSession* session, const tchar* setText, int flags);                // 4
void telvarSetListener(SyncSession* session, SyncListener listener, void* user);   // 5
// telvarSetPrefs: 0, or -1 when the preferences file could not be written
// (the values stay in the session, the old file on disk). telvarSetPref: 0,
// -1 unknown id, -2 too long (kept cut, not written), -4 refused, -5 kept in
// the session but the file could not be written. telvarSaveEncryptKey: 0,
// or -1 when a key was given and not stored.
int telvarSetPrefs(SyncSession* session, const PrefsRecord* record);                // 6
void telvarGetPrefs(SyncSession* session, PrefsRecord* record);                     // 7
int telvarSetPref(SyncSession* session, int id, const tchar* value);                // 8
int telvarGetPref(SyncSession* session, int id, tchar* buffer, int size);           // 9
void* telvarGetLogFileHandle(SyncSession* session);                                 // 10 (a FILE*)
int telvarDefaultListener(void* user, int code, const tchar* text, int* values, int kind);  // 11
int telvarGetFirstApp(SyncSession* session, tchar* name, tchar* displayName, tchar* type, int* mode);  // 12
int telvarGetNextApp(SyncSession* session, tchar* name, tchar* displayName, tchar* type, int* mode);   // 13
int telvarSetSyncMode(SyncSession* session, const tchar* setText, int flags);       // 14
int telvarIsEncryptKey(SyncSession* session, const tchar* name, int reserved, int type);  // 15
int telvarSaveEncryptKey(SyncSession* session, int type, const tchar* name, const unsigned char* key);  // 16
int telvarGenDesKey(void);                                                          // 17
int telvarGetFirstSubsSet(SyncSession* session);                                    // 18
int telvarGetNextSubsSet(SyncSession* session);                                     // 19
int telvarGetFirstSubs(SyncSession* session, int setHandle);                        // 20
int telvarGetNextSubs(SyncSession* session, int setHandle);                         // 21
int telvarDescribeSubsSet(SyncSession* session, int handle, tchar* name, tchar* displayName, tchar* type,
                          int* mode);                                               // 22
int telvarDescribeSubs(SyncSession* session, int handle, tchar* name, tchar* displayName, tchar* type,
                       int* mode);                                                  // 23
int telvarSetSubsSetSyncMode(SyncSession* session, int setHandle, int flags);       // 24
int telvarSetSubsSyncMode(SyncSession* session, int handle, int flags);             // 25

// Opens a session as telvarOpen does, and says why none was opened.
// A session holds its data folder (preferences, stores, log) from open to
// close: while one does, no other session, in this process or another, opens
// on that folder. *refusal (when not NULL) gets 0 with a session;
// ERR_FOLDER_IN_USE (common/message_codes.h) when another session holds the
// folder, and then nothing in the folder has been read, written or created;
// -1 when the session could not be opened for another reason. text (when
// not NULL, size characters with the terminator) gets the refusal's text
// from the engine's table ("KRTC311E: ..."), "" for 0; for -1 what failed
// and why when the engine knows it ("Failed to lock the data folder:
// Permission denied"), else "". Without text, such a failure goes to the
// platform's report (printIfNot).
SyncSession* telvarOpenEx(int* refusal, tchar* text, int size);                   // 26

}  // extern "C"

#endif
