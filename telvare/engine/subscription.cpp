// The subscription host: parameters and resume text of one subscription, its
// plug-in, the state machine from a new series to the confirmation, the
// outgoing message skeleton and the engine's AdapterListener.
#include "telvare/engine/subscription.h"

#include <algorithm>

#include "common/attribute_text.h"
#include "common/codepages.h"
#include "common/message_codes.h"
#include "common/sync_mode.h"
#include "common/version.h"
#include "platform/sys/platform_hooks.h"
#include "telvare/engine/exchange.h"
#include "telvare/engine/engine_messages.h"
#include "telvare/engine/pair_text.h"
#include "telvare/engine/run.h"
#include "telvare/engine/subscription_sets.h"
#include "telvare/protocol/transport.h"

namespace engine {

namespace {

// The longest value each parameter takes, in characters.
constexpr size_t kLibraryNameChars = 31, kQueueChars = 30, kDestChars = 50, kCmdChars = 100,
                 kInboundQueueChars = 80, kTypeChars = 5, kOperationChars = 6;

// vostPrepareMessage's answer for the last outgoing message (below 0 is a
// failure, any other value means more follow).
constexpr int kLastMessagePrepared = 1;

text::tstring cut(text::tstring_view value, size_t max) { return text::tstring(value.substr(0, max)); }

text::tstring defaultOutboundQueue(const SubscriptionContext& c) {
  text::tstring iq = c.params.queue;
  iq += T(".OUT.");
  iq += fieldView(c.session->prefs.deviceName);
  iq.push_back('_');
  iq += fieldView(c.session->prefs.deviceId);
  iq.push_back('.');
  iq += fieldView(c.entry.id);
  return cut(iq, kInboundQueueChars);
}

// The library name begins with "fenwar." (a name that is itself a beginning
// of it counts too).
bool isDatabaseAdapter(text::tstring_view library) {
  const tchar prefix[] = {'f', 'e', 'n', 'w', 'a', 'r', '.'};
  size_t n = std::min(library.size(), sizeof prefix / sizeof prefix[0]);
  return std::equal(library.begin(), library.begin() + static_cast<long>(n), prefix);
}

template <typename F>
bool resolve(loader::Library* library, const char* name, F& out) {
  out = reinterpret_cast<F>(loader::resolveByName(library, name));
  return out != nullptr;
}

bool loadAdapter(SubscriptionContext& c) {
  std::string name = text::toNarrow(text::tstring_view(c.libraryName));
  c.library = loader::loadLibrary(name);
  if (c.library == nullptr) return false;
  AdapterEntryPoints& v = c.vost;
  // Every entry point is looked up (none is skipped after a missing one).
  const bool found[] = {resolve(c.library, "vostOpen", v.open),
                        resolve(c.library, "vostClose", v.close),
                        resolve(c.library, "vostSetListener", v.setListener),
                        resolve(c.library, "vostInitialize", v.initialize),
                        resolve(c.library, "vostPrepareMessage", v.prepareMessage),
                        resolve(c.library, "vostOnMessageSent", v.onMessageSent),
                        resolve(c.library, "vostApplyMessage", v.applyMessage)};
  bool complete = std::all_of(std::begin(found), std::end(found), [](bool f) { return f; });
  resolve(c.library, "vostNextTask", v.nextTask);  // optional: called only when a task is named
  return complete;
}

void setStringAttribute(Node* element, int code, text::tstring_view value) {
  nodeSetAttribute(element, code, value.data(), static_cast<int>(value.size()));
}

// A new element of the tag appended to parent; NULL when the tree library
// refused either step (no memory).
Node* appendElement(Node* parent, int tag) {
  Node* element = nodeCreate(parent, NODE_ELEMENT, tag);
  if (element == nullptr || nodeAppendChild(parent, element) == nullptr) return nullptr;
  return element;
}

// The subscription's plug-in cannot be used (ERR_ADAPTER_LOAD: its library
// or an entry point is missing; ERR_ADAPTER_OPEN: vostOpen gave no handle):
// the text with the library name is logged and passed to the listener, and
// the set fails.
void reportAdapterFailure(SubscriptionContext& c, MessageCode code) {
  c.workText = formatMessageText(code, c.libraryName);
  logLine(c.session, code, c.workText.c_str());
  notify(c.session, code, c.workText.c_str(), nullptr, LISTEN_ERROR);
  setRunState(c.session, RUN_SET_FAILED);
}

// The outgoing message could not be built for want of memory: reported as
// the exchanges report theirs (the transport's working buffer), and the set
// fails. The resume text stays as it was, so a later run repeats the step.
void reportNoMemoryForMessage(SubscriptionContext& c) {
  finalFailure(c, ERR_TRANSPORT_BUFFER);
  c.workText = T("error");
}

// The subscription failed without the plug-in reporting it: its set fails
// all the same, and the failed state is saved.
void failUnreported(SubscriptionContext& c) {
  c.session->errorCount += 1;
  setRunState(c.session, RUN_SET_FAILED);
  c.resume.state = SUBS_FAILED;
}

// Whether runStep has a step for the state.
bool hasStep(int state) {
  return state == SUBS_NEW || state == SUBS_PUSH || state == SUBS_PULL_FIRST || state == SUBS_PULL;
}

void pushStep(SubscriptionContext& c) {
  SyncSession* session = c.session;
  Node* element = buildMessageSkeleton(c, c.resume.message);
  if (element == nullptr) {
    reportNoMemoryForMessage(c);
    return;
  }
  Node* document = nodeRoot(element);
  notify(session, MSG_PREPARING, messageText(MSG_PREPARING), nullptr, LISTEN_STATUS);
  int r = c.vost.prepareMessage(c.adapter, element, c.sendBudget);
  if (r < 0) {
    // A plug-in that failed without reporting would be asked again forever:
    // its failure fails the subscription all the same.
    if (c.resume.state != SUBS_FAILED) failUnreported(c);
    saveResume(c);
  } else if (pushMessage(c, document, c.resume.message, r == kLastMessagePrepared) != ExchangeOutcome::kDone) {
    c.workText = T("error");
  } else {
    if (r == kLastMessagePrepared) {
      c.resume.state = SUBS_PULL_FIRST;
      c.resume.message = 1;
    } else {
      c.resume.message = static_cast<int16_t>(c.resume.message + 1);
      c.resume.state = SUBS_PUSH;
    }
    saveResume(c);
    c.workText.clear();
  }
  nodeDestroy(document);
}

void pullStep(SubscriptionContext& c) {
  Node* document = nullptr;
  if (receiveAndParse(c, &document) != ExchangeOutcome::kDone) {
    c.workText = T("error");
    return;
  }
  c.workText.clear();
  bool last = true;
  if (document != nullptr) {
    Node* element = nodeFindChildByTag(document, nullptr, TAG_ZANT_MESSAGE);
    if (element != nullptr) {
      notify(c.session, MSG_APPLYING, messageText(MSG_APPLYING), nullptr, LISTEN_STATUS);
      trace(c.session, T("apply..."));
      c.vost.applyMessage(c.adapter, element);
      // A message without last_message ends the download as well.
      last = nodeGetAttribute(element, ATTR_LAST_MESSAGE) == nullptr ||
             attributeEqualsNoCase(element, ATTR_LAST_MESSAGE, T("true"));
    } else {
      trace(c.session, T("empty doc..."));
    }
    nodeDestroy(document);
  }
  if (c.resume.state != SUBS_FAILED) {
    if (last) {
      c.resume.state = SUBS_CONFIRM;
    } else {
      c.resume.message = static_cast<int16_t>(c.resume.message + 1);
      c.resume.state = SUBS_PULL;
    }
  }
  saveResume(c);
}

void runStep(SubscriptionContext& c) {
  switch (c.resume.state) {
    case SUBS_NEW:
      if (c.entry.digest == 1 && c.entry.nonce[0] == 0) {
        if (fetchNonce(c) != ExchangeOutcome::kDone) return;
      }
      if (c.entry.keyNeeded == 1) {
        if (fetchKey(c) != ExchangeOutcome::kDone) return;
      }
      pushStep(c);
      break;
    case SUBS_PUSH:
      pushStep(c);
      break;
    case SUBS_PULL_FIRST:
    case SUBS_PULL:
      pullStep(c);
      break;
    default:
      break;
  }
}

void startSeries(SubscriptionContext& c) {
  c.resume.message = 1;
  c.resume.session = static_cast<int16_t>(nextSessionNumber(c.session));
  if (!c.params.inboundQueueGiven) c.params.inboundQueue = defaultOutboundQueue(c);
}

}  // namespace

SubscriptionContext::~SubscriptionContext() {
  explicit_bzero(&entry, sizeof entry);
}

void applyResumeText(SubscriptionContext& c) {
  text::tstring_view resume = fieldView(c.entry.resume);
  int entryMode = sync_mode::resumeModeOfCharacter(c.entry.mode);
  if (resume.empty()) {
    c.resume = ResumeRecord{};
    c.resume.state = SUBS_NEW;
    c.resume.message = 1;
    c.resume.session = 0;
    c.resume.mode = static_cast<int16_t>(entryMode == RESUME_MODE_UNKNOWN ? RESUME_MODE_SKIP : entryMode);
    return;
  }
  c.resume = parseResumeText(resume);
  if (c.resume.mode == RESUME_MODE_UNKNOWN || c.resume.state == -1 || c.resume.session == -1 ||
      c.resume.state == SUBS_NEW) {
    c.resume.state = SUBS_NEW;
    c.resume.message = 1;
    c.resume.session = 0;
  } else if (c.resume.message == -1) {
    c.resume.message = 1;
  }
  // A text without a mode (a series that has not started, or a pending
  // task) takes the subscription's mode character.
  if (c.resume.mode == RESUME_MODE_UNKNOWN) c.resume.mode = static_cast<int16_t>(entryMode);
}

void parseParameters(SubscriptionContext& c, text::tstring_view connectionAddress) {
  const PreferencesBlock& prefs = c.session->prefs;
  text::forEachPair(fieldView(c.entry.adapter), kEnginePairRules, [&](text::tstring_view key, text::tstring_view value) {
    if (keyIs(key, T("libname"))) c.libraryName = cut(value, kLibraryNameChars);
  });
  SubscriptionParams& p = c.params;
  text::forEachPair(fieldView(c.entry.comm), kEnginePairRules, [&](text::tstring_view key, text::tstring_view value) {
    if (keyIs(key, T("q"))) {
      p.queue = cut(value, kQueueChars);
    } else if (keyIs(key, T("dest"))) {
      p.dest = cut(value, kDestChars);
    } else if (keyIs(key, T("cmd"))) {
      p.cmd = cut(value, kCmdChars);
    } else if (keyIs(key, T("iq"))) {
      p.inboundQueue = cut(value, kInboundQueueChars);
      p.inboundQueueGiven = true;
    } else if (keyIs(key, T("ST"))) {
      p.type = cut(value, kTypeChars);
    } else if (keyIs(key, T("OP"))) {
      p.operation = cut(value, kOperationChars);
    } else if (keyIs(key, T("en"))) {
      if (value == T("0") || value == T("1") || value == T("2")) c.entry.encryption = value[0] - '0';
    } else if (keyIs(key, T("md5"))) {
      if (value == T("1")) c.entry.digest = 1;
    }
  });
  if (isDatabaseAdapter(c.libraryName)) p.cmd.clear();
  const text::tstring notApplicable = T("n/a");
  if (p.queue.empty()) p.queue = fieldView(prefs.queueName);
  if (p.dest.empty() || p.dest == notApplicable) p.dest = cut(connectionAddress, kDestChars);
  if (p.cmd.empty() || p.cmd == notApplicable) {
    p.cmd = (!p.type.empty() && p.type[0] == 'P') ? fieldView(prefs.pimSyncPath) : fieldView(prefs.serverPath);
  }
  if (!p.inboundQueueGiven) p.inboundQueue = defaultOutboundQueue(c);
}

void sizeBuffers(SubscriptionContext& c) {
  unsigned available = 0;
  int total = 0;
  getMemoryStatus(0, &available, &total);
  unsigned reserve;
  if (c.entry.signature[0] == 0) {
    reserve = available >= 27025 ? available - 26000 : 1024;
  } else {
    reserve = available > 9024 ? available - 8000 : 1024;
  }
  unsigned share = 2 * (available / 3);
  unsigned q = std::min(reserve, share) / 4;
  auto fit = [&](int& size) {
    if (static_cast<unsigned>(size) < q) size = static_cast<int>(std::min(q, 0x20000u));
    if (size > 0x20000) size = 0x20000;
  };
  fit(c.sendBudget);
  fit(c.receiveSize);
  if (c.resume.mode == RESUME_MODE_REFRESH && c.receiveSize < c.sendBudget) std::swap(c.receiveSize, c.sendBudget);
  trace(c.session, T("xptBufSize=") + text::formatInt<tchar>(c.sendBudget) + T("/") +
                       text::formatInt<tchar>(c.receiveSize));
}

std::unique_ptr<SubscriptionContext> newSubscription(SyncSession* session, RID entryRid,
                                                     const AdapterEntryRecord& entry) {
  auto c = std::make_unique<SubscriptionContext>();
  c->session = session;
  c->entryRID = entryRid;
  c->sendBudget = c->receiveSize = static_cast<int>(std::min<uint32_t>(session->prefs.bufferSize, 0x20000));
  c->entry = entry;
  applyResumeText(*c);
  text::tstring address;
  if (session->connection != nullptr) address = session->connection->address;
  parseParameters(*c, address);
  if (!loadAdapter(*c)) {
    reportAdapterFailure(*c, ERR_ADAPTER_LOAD);
    return nullptr;
  }
  text::tstring_view signature = fieldView(c->entry.signature);
  if (signature == kConfigEntryId || signature == kFileEntrySignature) c->adValue = T("CONFIG");
  return c;
}

void saveEntry(SubscriptionContext& c) { writeEntry(c.session->configStore, c.entryRID, c.entry); }

void saveResume(SubscriptionContext& c) {
  setResumeText(c.entry.resume, c.resume);
  saveEntry(c);
}

Node* buildMessageSkeleton(SubscriptionContext& c, int message) {
  const PreferencesBlock& prefs = c.session->prefs;
  Node* document = nodeCreate(nullptr, NODE_DOCUMENT, 0);
  if (document == nullptr) return nullptr;
  Node* element = appendElement(document, TAG_ZANT_MESSAGE);
  Node* user = element != nullptr ? appendElement(element, TAG_DESCRIPTION) : nullptr;
  Node* device = user != nullptr ? appendElement(element, TAG_DESCRIPTION) : nullptr;
  if (device == nullptr) {
    nodeDestroy(document);
    return nullptr;
  }
  nodeSetAttributeSZ(element, ATTR_VERSION, T("1.0"));
  nodeSetAttributeInt(element, ATTR_MESSAGE_ID, message);
  nodeSetAttributeInt(element, ATTR_SESSION, c.resume.session);
  text::tstring_view target = fieldView(c.entry.target);
  setStringAttribute(element, ATTR_TARGET, target);
  nodeSetAttributeSZ(element, ATTR_MAX_MESSAGE_SIZE, text::formatInt<tchar>(c.receiveSize).c_str());
  if (target != T("RIVO2_target")) nodeSetAttributeSZ(element, ATTR_CLIENT_VERSION, text::versionText().c_str());

  nodeSetAttributeSZ(user, ATTR_UPPER_ID, T("user"));
  text::tstring_view entryUser = fieldView(c.entry.user);
  setStringAttribute(user, ATTR_NAME, entryUser.empty() ? fieldView(prefs.userName) : entryUser);
  if (c.entry.digest == 0) {
    text::tstring password = entryUser.empty() ? messagePassword(c.session)
                                                : text::tstring(fieldView(c.entry.password));
    setStringAttribute(user, ATTR_PASSWORD, password);
    explicit_bzero(password.data(), password.size() * sizeof(tchar));
  }

  nodeSetAttributeSZ(device, ATTR_UPPER_ID, T("device"));
  setStringAttribute(device, ATTR_NAME, fieldView(prefs.deviceName));
  setStringAttribute(device, ATTR_UNIQUE_ID, fieldView(prefs.deviceId));
  return element;
}


int adapterCallback(void* context, int code, const tchar* message, int flags) {
  auto& c = *static_cast<SubscriptionContext*>(context);
  SyncSession* session = c.session;
  // Bit 0 of the flags: information that counts as an error.
  const bool countsAsError = (flags & 1) != 0;
  if (message != nullptr && message[0] != 0) {
    if (code < 0) {
      logLine(session, code, message);
      notify(session, MSG_ADAPTER_FAILURE, message, nullptr, LISTEN_ERROR);
    } else if (code == MSG_ADAPTER_STATUS) {
      // A plug-in's status text reaches the front end as an information line.
      notify(session, MSG_ADAPTER_INFO, message, nullptr, LISTEN_STATUS);
    } else if (countsAsError) {
      notify(session, MSG_ADAPTER_COUNTED, message, nullptr, LISTEN_ADAPTER_ERROR);
      session->setErrorCount += 1;
      logLine(session, code, message);
    } else if (code == MSG_ADAPTER_COUNTED || tracing(session)) {
      logLine(session, MSG_ADAPTER_COUNTED, message);
    }
  }
  if (code < 0 || countsAsError) session->errorCount += 1;
  if (code < 0) {
    setRunState(session, RUN_SET_FAILED);
    c.resume.state = SUBS_FAILED;
    return 1;
  }
  return pollCancel(session, 0) ? 1 : 0;
}

void runSubscription(SubscriptionContext& c) {
  SyncSession* session = c.session;
  trace(session, T("subscription:begin"));
  c.adapter = c.vost.open();
  if (c.adapter == nullptr) {
    reportAdapterFailure(c, ERR_ADAPTER_OPEN);
    trace(session, T("subscription:end"));
    return;
  }
  c.vost.setListener(c.adapter, &c, adapterCallback);

  c.workText = T("id=");
  c.workText += fieldView(c.entry.id);
  text::tstring_view name = fieldView(c.entry.name);
  text::tstring_view defaultSet = fieldView(session->prefs.defaultSubscriptionSet);
  if (!name.empty() || !defaultSet.empty()) {
    c.workText += T(";subs=");
    c.workText += name.empty() ? defaultSet : name;
  }
  c.workText += T(";st=");
  c.workText += c.params.type;
  c.workText += T(";op=");
  c.workText += c.params.operation;
  trace(session, c.workText);
  c.vost.initialize(c.adapter, &c.resume, c.workText.c_str(), c.entry.config);

  sizeBuffers(c);
  if (!isRunStopping(session) && c.resume.state == SUBS_NEW) startSeries(c);

  while (!isRunStopping(session)) {
    if (pollCancel(session, 0)) break;
    runStep(c);
    if (isRunStopping(session)) break;
    if (c.resume.state != SUBS_CONFIRM) {
      if (hasStep(c.resume.state)) continue;
      // No step leads on from this state (the failed state that a plug-in
      // set without reporting, or a state this engine does not know), so the
      // loop would turn forever: the subscription ends, and its set fails.
      failUnreported(c);
      saveResume(c);
      break;
    }
    confirmReceipt(c);
    if (c.resume.task[0] == 0) break;
    if (isRunStopping(session)) break;
    int more = c.vost.nextTask != nullptr ? c.vost.nextTask(c.adapter, c.resume.task) : 0;
    if (more == 0) {
      c.resume.task[0] = 0;
      saveResume(c);
      break;
    }
    startSeries(c);
    c.resume.state = SUBS_NEW;
    saveResume(c);
  }
  c.vost.close(c.adapter);
  c.adapter = nullptr;
  trace(session, T("subscription:end"));
}

void runSubscriptionEntry(SyncSession* session, RID entryRid, const AdapterEntryRecord& entry) {
  std::unique_ptr<SubscriptionContext> context = newSubscription(session, entryRid, entry);
  if (context != nullptr) runSubscription(*context);
}

}  // namespace engine
