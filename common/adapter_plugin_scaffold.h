// The parts of an adapter plug-in that every plug-in writes the same way,
// written once: the handle's allocation and release, the engine's listener,
// and the checks and the catch around the entry points that do the work.
//
// A plug-in keeps its state in a handle type, one per vostOpen, that derives
// from adapter_plugin::Handle and is default-constructible. Its library then
// says, at global scope:
//
//   ADAPTER_PLUGIN_HANDLE_ENTRY_POINTS(MyState)  // vostOpen, vostClose, vostSetListener
//
//   int vostApplyMessage(void* adapter, Node* message) {
//     return adapter_plugin::run<MyState>(adapter, kMyOutOfMemoryText,
//                                         [&](MyState& state) { return apply(state, message); });
//   }
//
// and defines the other entry points itself. The declarations below give the
// eight entry points the types of common/adapter_plugin.h: a definition that
// differs does not compile.
//
// Failure: an entry point gives -1 for a NULL handle. Work that throws (no
// memory, or any other exception) never leaves the plug-in: run() reports
// its failure text to the listener through the handle's reportFailure (so
// the engine fails the subscription) and gives -1. vostOpen gives NULL when
// the handle cannot be allocated.
#ifndef TELVAR_COMMON_ADAPTER_PLUGIN_SCAFFOLD_H
#define TELVAR_COMMON_ADAPTER_PLUGIN_SCAFFOLD_H

#include <new>

#include "common/adapter_plugin.h"
#include "common/message_codes.h"

extern "C" {
void* vostOpen(void);
int vostClose(void* adapter);
int vostSetListener(void* adapter, void* context, AdapterListener listener);
int vostInitialize(void* adapter, ResumeRecord* resume, const tchar* initText, const tchar* configText);
int vostPrepareMessage(void* adapter, Node* message, int sendBudget);
int vostOnMessageSent(void* adapter, int messageNumber, int last);
int vostApplyMessage(void* adapter, Node* message);
int vostNextTask(void* adapter, tchar* task);
}

namespace adapter_plugin {

// What every plug-in handle holds: the engine's listener, set by
// vostSetListener.
struct Handle {
  void* listenerContext = nullptr;
  AdapterListener listener = nullptr;

  // Sends a failure text to the listener (MSG_ADAPTER_FAILURE, flags 0),
  // which fails the subscription. A missing listener hears nothing. A handle
  // type may hide this with its own reportFailure that does more and then
  // calls this one; run() calls the handle type's.
  void reportFailure(const tchar* message) const {
    if (listener != nullptr) listener(listenerContext, MSG_ADAPTER_FAILURE, message, 0);
  }
};

// vostOpen: a new handle, or NULL when it cannot be made.
template <typename State>
void* open() noexcept {
  try {
    return new (std::nothrow) State();
  } catch (...) {  // a constructor that ran out of memory
    return nullptr;
  }
}

// vostClose: frees the handle (NULL is ignored). 0.
template <typename State>
int close(void* adapter) noexcept {
  delete static_cast<State*>(adapter);
  return 0;
}

// vostSetListener: 0, or -1 for a NULL handle.
template <typename State>
int setListener(void* adapter, void* context, AdapterListener listener) noexcept {
  State* state = static_cast<State*>(adapter);
  if (state == nullptr) return -1;
  state->listenerContext = context;
  state->listener = listener;
  return 0;
}

// Runs an entry point's work on the handle and returns its result: -1 for a
// NULL handle; -1 after reporting `failure` when the work throws.
template <typename State, typename Work>
int run(void* adapter, const tchar* failure, Work&& work) noexcept {
  State* state = static_cast<State*>(adapter);
  if (state == nullptr) return -1;
  try {
    return work(*state);
  } catch (...) {  // std::bad_alloc above all
    state->reportFailure(failure);
    return -1;
  }
}

}  // namespace adapter_plugin

// Defines vostOpen, vostClose and vostSetListener for the handle type State.
// Use once, at global scope, in the plug-in's library.
#define ADAPTER_PLUGIN_HANDLE_ENTRY_POINTS(State)                                                       \
  extern "C" void* vostOpen(void) { return adapter_plugin::open<State>(); }                             \
  extern "C" int vostClose(void* adapter) { return adapter_plugin::close<State>(adapter); }             \
  extern "C" int vostSetListener(void* adapter, void* context, AdapterListener listener) {              \
    return adapter_plugin::setListener<State>(adapter, context, listener);                              \
  }

#endif
