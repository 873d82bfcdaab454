// The subscription host: one running subscription, driven through its
// adapter plug-in from a new exchange series to its confirmation, with the
// resume text that lets an interrupted subscription continue in a later run.
#ifndef TELVAR_ENGINE_SUBSCRIPTION_H
#define TELVAR_ENGINE_SUBSCRIPTION_H

#include <memory>

#include "common/adapter_plugin.h"
#include "telvare/engine/config_store.h"
#include "platform/loader/loader.h"
#include "telvare/engine/session.h"

namespace engine {

// The subscription parameters of an adapter entry (its comm field), with the
// defaults filled in.
struct SubscriptionParams {
  text::tstring queue;         // q
  text::tstring dest;          // the "Host: " value
  text::tstring cmd;           // the server path
  text::tstring inboundQueue;  // iq
  text::tstring type;          // ST
  text::tstring operation;     // OP
  bool inboundQueueGiven = false;
};

struct SubscriptionContext {
  text::tstring workText;  // the error, question and init texts; "error" after a failed step
  loader::Library* library = nullptr;
  void* adapter = nullptr;
  RID entryRID = -1;
  int sendBudget = 0;
  int receiveSize = 0;
  ResumeRecord resume{};
  SubscriptionParams params;
  SyncSession* session = nullptr;
  text::tstring libraryName;
  AdapterEntryPoints vost;
  AdapterEntryRecord entry{};  // the engine's copy, written back whole by saveResume
  text::tstring adValue;       // "CONFIG" for configuration and file subscriptions
  ~SubscriptionContext();
};

// Fills a context from the entry and loads its plug-in. NULL, after
// reporting KRTC301E and failing the set, when the plug-in cannot be loaded.
std::unique_ptr<SubscriptionContext> newSubscription(SyncSession* session, RID entryRid,
                                                     const AdapterEntryRecord& entry);

// Runs the subscription from vostOpen to vostClose.
void runSubscription(SubscriptionContext& context);

// newSubscription, runSubscription, and the context freed.
void runSubscriptionEntry(SyncSession* session, RID entryRid, const AdapterEntryRecord& entry);

// Writes the resume text of the context's ResumeRecord and the whole entry
// copy back into "CONFIG1".
void saveResume(SubscriptionContext& context);

// Writes the entry copy back into "CONFIG1".
void saveEntry(SubscriptionContext& context);

// A new document with the ZANT_MESSAGE element of an outgoing message;
// returns the element.
Node* buildMessageSkeleton(SubscriptionContext& context, int message);


// Parses the subscription and adapter parameters and fills the defaults;
// exposed for tests. REQUIRES: context.session and context.entry are set.
void parseParameters(SubscriptionContext& context, text::tstring_view connectionAddress);

// Applies the entry's resume text (or its absence) to the ResumeRecord.
void applyResumeText(SubscriptionContext& context);

// Sizes the send budget and the receive buffer from the memory available.
void sizeBuffers(SubscriptionContext& context);

// The engine's AdapterListener.
int adapterCallback(void* context, int code, const tchar* message, int flags);

}  // namespace engine

#endif
