// The adapter plug-in interface: what a library named by a subscription's
// "libname=" parameter exports, and what the engine hands it.
//
// The engine loads the library by its file name, looks up the eight entry
// points by name and calls them in this order for one subscription:
// vostOpen, vostSetListener, vostInitialize, then vostPrepareMessage and
// vostOnMessageSent for each outgoing message, vostApplyMessage for each
// server message, vostNextTask when a follow-up task is named, vostClose.
// Texts are `tchar`: 8-bit in the desktop build, UTF-16 in the CE build.
#ifndef TELVAR_COMMON_ADAPTER_PLUGIN_H
#define TELVAR_COMMON_ADAPTER_PLUGIN_H

#include <stdint.h>

#include "common/dorrit.h"
#include "common/tchar.h"

extern "C" {

// The state of one subscription's exchange series.
enum SubscriptionState {
  SUBS_NEW = 0,         // fetch nonce and key when needed, then push
  SUBS_PUSH = 1,        // send the next outgoing message
  SUBS_PULL_FIRST = 2,  // the last message was sent; ask for the first server message
  SUBS_PULL = 3,        // ask for the next server message
  SUBS_CONFIRM = 4,     // everything received; confirm
  SUBS_FAILED = 5,      // the adapter reported a failure
};

// How far a subscription got, handed to vostInitialize by pointer: the
// plug-in reads mode, state and message and may rewrite state, message and
// task.
typedef struct ResumeRecord {
  int16_t session;  // number of the current exchange series
  int16_t mode;     // 0 skip, 1 synchronize, 2 refresh; -1 unknown
  int16_t state;    // SubscriptionState
  int16_t message;  // next outgoing / next asked-for / confirmed message number
  tchar task[30];   // follow-up task, at most 29 characters; empty for none
} ResumeRecord;

// The engine's listener for a plug-in: code < 0 failure, 0 status text,
// > 0 information; flags bit 0 marks information that counts as an error.
// Answers 1 when the plug-in is to stop, else 0.
typedef int (*AdapterListener)(void* context, int code, const tchar* text, int flags);

typedef void* (*VostOpen)(void);
typedef int (*VostClose)(void* adapter);
typedef int (*VostSetListener)(void* adapter, void* context, AdapterListener listener);
typedef int (*VostInitialize)(void* adapter, ResumeRecord* resume, const tchar* initText, const tchar* configText);
// Below 0 failure; 1 this is the last message; other values: more follow.
typedef int (*VostPrepareMessage)(void* adapter, Node* message, int sendBudget);
typedef int (*VostOnMessageSent)(void* adapter, int messageNumber, int last);
typedef int (*VostApplyMessage)(void* adapter, Node* message);
// Nonzero starts a new exchange series for the task; 0 ends the subscription.
typedef int (*VostNextTask)(void* adapter, tchar* task);

}  // extern "C"

// A plug-in's entry points as its caller binds them by name ("vostOpen",
// ...); nullptr where the library has none.
struct AdapterEntryPoints {
  VostOpen open = nullptr;
  VostClose close = nullptr;
  VostSetListener setListener = nullptr;
  VostInitialize initialize = nullptr;
  VostPrepareMessage prepareMessage = nullptr;
  VostOnMessageSent onMessageSent = nullptr;
  VostApplyMessage applyMessage = nullptr;
  VostNextTask nextTask = nullptr;
};

#endif
