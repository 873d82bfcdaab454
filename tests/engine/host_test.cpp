// The subscription host's pieces: parameters and their defaults, resume
// texts, buffer sizes, the message skeleton, the adapter listener, and the
// exchange error mapping.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "common/codepages.h"
#include "tests/engine/engine_test_support.h"
#include "telvare/engine/exchange.h"
#include "telvare/engine/run.h"
#include "telvare/engine/subscription.h"
#include "platform/sys/sys.h"

namespace {

using engine::SubscriptionContext;

// Each test gets a fresh session and an adapter entry in mode 'S' with id "orders", device name
// "7" and device id "222". The last three values make the "7_222.orders" suffix of the default
// inbound queues expected below.
class HostTest : public testing::Test {
 protected:
  void SetUp() override {
    session = telvarOpen();
    ASSERT_NE(session, nullptr);
    context.session = session;
    context.entry.kind = ADAPTER_ENTRY_KIND;
    context.entry.mode = 'S';
    engine::setField(context.entry.id, tx("orders"));
    engine::setField(session->prefs.deviceName, tx("7"));
    telvarSetPref(session, PREF_DEVICE_ID, tx("222").c_str());
  }
  // Clears the memory source that the buffer test installs, so later tests do not read its fixed
  // figures, then closes the session opened in SetUp.
  void TearDown() override {
    setMemoryStatusSource(nullptr);
    telvarClose(session);
  }
  // Helpers that write a test's text into the entry's comm or adapter field before parseParameters
  // reads it.
  void comm(const char* text) { engine::setField(context.entry.comm, tx(text)); }
  void adapter(const char* text) { engine::setField(context.entry.adapter, tx(text)); }

  // Declared before the session, so the folder is built before SetUp opens the session and is
  // destroyed only after TearDown has closed it.
  ScratchFolder folder;
  SyncSession* session = nullptr;
  SubscriptionContext context;
};

// With an empty comm, queue falls back to CONFIGSYNC, cmd to /kvoe/kvoerdb and dest to the address
// passed in. The inbound queue is then the queue, ".OUT.", device name, "_", device id, "." and
// entry id. Keys match in any case and lose leading spaces, but "Q2 " keeps its trailing space.
// ST=P1 switches the default cmd to /kvoe/pimSync. A segment with no '=' ends parsing, so
// cmd=/never is never seen.
TEST_F(HostTest, ParametersAndTheirDefaults) {
  struct Case {
    const char* comm;
    const char* adapter;
    const char* queue;
    const char* dest;
    const char* cmd;
    const char* inboundQueue;
  };
  // The library name decides whether cmd=/own is used. With fenwar.dll or fen the default wins;
  // fenwarx lets /own through.
  const Case cases[] = {
      {"", "libname=halvo.dll;", "CONFIGSYNC", "10.0.0.1:81", "/kvoe/kvoerdb", "CONFIGSYNC.OUT.7_222.orders"},
      {"q=Q;dest=n/a;cmd=n/a;ST=P1;", "", "Q", "10.0.0.1:81", "/kvoe/pimSync", "Q.OUT.7_222.orders"},
      {" Q=Q2 ; IQ=in;DEST=h:1;CMD=/x;", "", "Q2 ", "h:1", "/x", "in"},
      {"cmd=/own;", "libname=fenwar.dll", "CONFIGSYNC", "10.0.0.1:81", "/kvoe/kvoerdb", "CONFIGSYNC.OUT.7_222.orders"},
      {"cmd=/own;", "libname=fen", "CONFIGSYNC", "10.0.0.1:81", "/kvoe/kvoerdb", "CONFIGSYNC.OUT.7_222.orders"},
      {"cmd=/own;", "libname=fenwarx", "CONFIGSYNC", "10.0.0.1:81", "/own", "CONFIGSYNC.OUT.7_222.orders"},
      {"q=a;broken;cmd=/never;", "", "a", "10.0.0.1:81", "/kvoe/kvoerdb", "a.OUT.7_222.orders"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comm);
    // Resets the params so each case starts from defaults rather than from the previous case's
    // values.
    context.params = engine::SubscriptionParams{};
    comm(c.comm);
    adapter(c.adapter);
    engine::parseParameters(context, tx("10.0.0.1:81"));
    EXPECT_EQ(text::toNarrow(context.params.queue), c.queue);
    EXPECT_EQ(text::toNarrow(context.params.dest), c.dest);
    EXPECT_EQ(text::toNarrow(context.params.cmd), c.cmd);
    EXPECT_EQ(text::toNarrow(context.params.inboundQueue), c.inboundQueue);
  }
}

// Overlong values are cut to their fields: 40 'q's become 30, ST=ABCDEFGH keeps 5 characters, and
// a 40-character library name keeps 31.
TEST_F(HostTest, ParametersSetEncryptionAndDigestAndAreCutToTheirFields) {
  comm(("en=2;md5=1;q=" + std::string(40, 'q') + ";ST=ABCDEFGH;").c_str());
  adapter(("libname=" + std::string(40, 'l')).c_str());
  engine::parseParameters(context, tx("a:1"));
  EXPECT_EQ(context.entry.encryption, 2);
  EXPECT_EQ(context.entry.digest, 1);
  EXPECT_EQ(context.params.queue.size(), 30u);
  EXPECT_EQ(context.params.type.size(), 5u);
  EXPECT_EQ(context.libraryName.size(), 31u);
  // A second parse with en=3 and md5=0 leaves the encryption of 1 set here and the digest of 1
  // from the first parse unchanged.
  context.entry.encryption = 1;
  comm("en=3;md5=0;");
  engine::parseParameters(context, tx("a:1"));
  EXPECT_EQ(context.entry.encryption, 1);
  EXPECT_EQ(context.entry.digest, 1);
}

// Mode 'R' gives resume mode 2 and mode 'S' gives mode 1 unless the text says mode=2. State 3 with
// a session resumes as a pull, and state 1 in mode 2 with a session resumes as a push. Without a
// session number the state falls back to SUBS_NEW. A message number absent from the text comes out
// as 1.
TEST_F(HostTest, ResumeTextsDecideWhereASubscriptionStarts) {
  struct Case {
    tchar mode;
    const char* resume;
    int state, session, message, expectedMode;
    const char* task;
  };
  const Case cases[] = {
      {'R', "", SUBS_NEW, 0, 1, 2, ""},
      {'S', "mode=1;state=3;session=12;message=4;", SUBS_PULL, 12, 4, 1, ""},
      {'S', "state=0;task=x;", SUBS_NEW, 0, 1, 1, "x"},
      {'R', "task=x;", SUBS_NEW, 0, 1, 2, "x"},
      {'S', "mode=2;state=1;session=3;", SUBS_PUSH, 3, 1, 2, ""},
      {'S', "mode=2;state=1;", SUBS_NEW, 0, 1, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resume);
    context.entry.mode = c.mode;
    engine::setField(context.entry.resume, tx(c.resume));
    engine::applyResumeText(context);
    EXPECT_EQ(context.resume.state, c.state);
    EXPECT_EQ(context.resume.session, c.session);
    EXPECT_EQ(context.resume.message, c.message);
    EXPECT_EQ(context.resume.mode, c.expectedMode);
    EXPECT_EQ(narrow(context.resume.task), c.task);
  }
}

// Read by fixedMemory on each call, so each case sets the free memory just before sizeBuffers asks
// for it; the total is fixed at 1 GiB.
uint64_t freeBytes = 0;
MemoryStatus fixedMemory() { return MemoryStatus{freeBytes, 1u << 30}; }

// Small memory, or an empty signature, leaves both sizes at 512. With 1 GiB free they stop at
// 131072. In refresh mode the two starting sizes swap, so the larger 4000 becomes the receive
// size.
TEST_F(HostTest, BufferSizesFollowTheMemoryAvailable) {
  setMemoryStatusSource(fixedMemory);
  struct Case {
    uint64_t available;
    const char* signature;
    int mode, send, receive, expectedSend, expectedReceive;
  };
  const Case cases[] = {
      {9000, "sig", 1, 512, 512, 512, 512},
      {20000, "", 1, 512, 512, 512, 512},             // R 1024, Q 256
      {1u << 30, "sig", 1, 512, 512, 131072, 131072},
      {100000, "sig", 1, 512, 512, 16666, 16666},     // min(92000, 66666) / 4
      {9000, "sig", 2, 4000, 600, 600, 4000},         // refresh: the larger one receives
  };
  for (const Case& c : cases) {
    freeBytes = c.available;
    engine::setField(context.entry.signature, tx(c.signature));
    context.resume.mode = static_cast<int16_t>(c.mode);
    context.sendBudget = c.send;
    context.receiveSize = c.receive;
    engine::sizeBuffers(context);
    EXPECT_EQ(context.sendBudget, c.expectedSend) << c.available;
    EXPECT_EQ(context.receiveSize, c.expectedReceive) << c.available;
  }
}

// Collects code and text pairs in the map's own order; an element without a map gives an empty
// list.
std::vector<std::pair<int, std::string>> attributesOf(Node* element) {
  std::vector<std::pair<int, std::string>> out;
  AttributeMap* map = nodeAttributes(element);
  for (int i = 0; map != nullptr && i < amapCount(map); ++i) {
    AttributeItem* item = amapItemAt(map, i);
    out.emplace_back(item->code, narrow(item->value));
  }
  return out;
}

// With an empty entry user, the user child takes its name and password from the session prefs. The
// device child takes the device name and the device id pref.
TEST_F(HostTest, MessageSkeleton) {
  telvarSetPref(session, PREF_USER, tx("prefsUser").c_str());
  telvarSetPref(session, PREF_PASSWORD, tx("prefsPass").c_str());
  engine::setField(context.entry.target, tx("ConfigAdapter"));
  context.resume.session = 12;
  context.receiveSize = 4096;
  Node* element = engine::buildMessageSkeleton(context, 3);
  EXPECT_EQ(nodeTag(element), TAG_ZANT_MESSAGE);
  using A = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(attributesOf(element), (A{{ATTR_VERSION, "1.0"},
                                      {ATTR_MESSAGE_ID, "3"},
                                      {ATTR_SESSION, "12"},
                                      {ATTR_TARGET, "ConfigAdapter"},
                                      {ATTR_MAX_MESSAGE_SIZE, "4096"},
                                      {ATTR_CLIENT_VERSION, "7.2.1"}}));
  Node* user = nodeFirstChild(element);
  EXPECT_EQ(attributesOf(user), (A{{ATTR_UPPER_ID, "user"}, {ATTR_NAME, "prefsUser"}, {ATTR_PASSWORD, "prefsPass"}}));
  Node* device = nodeNextSibling(user);
  EXPECT_EQ(attributesOf(device), (A{{ATTR_UPPER_ID, "device"}, {ATTR_NAME, "7"}, {ATTR_UNIQUE_ID, "222"}}));
  // The skeleton hangs below a root, so the whole tree is freed through nodeRoot rather than
  // through the element itself.
  nodeDestroy(nodeRoot(element));

  // A target starting with RIVO2_ drops the client version attribute, and the entry's own user and
  // password replace the prefs.
  engine::setField(context.entry.target, tx("RIVO2_target"));
  engine::setField(context.entry.user, tx("entryUser"));
  engine::setField(context.entry.password, tx("entryPass"));
  element = engine::buildMessageSkeleton(context, 1);
  EXPECT_EQ(nodeGetAttribute(element, ATTR_CLIENT_VERSION), nullptr);
  EXPECT_EQ(attributesOf(nodeFirstChild(element)),
            (A{{ATTR_UPPER_ID, "user"}, {ATTR_NAME, "entryUser"}, {ATTR_PASSWORD, "entryPass"}}));
  nodeDestroy(nodeRoot(element));

  // With a digest set, the password attribute is left out of the user child.
  context.entry.digest = 1;
  element = engine::buildMessageSkeleton(context, 1);
  EXPECT_EQ(nodeGetAttribute(nodeFirstChild(element), ATTR_PASSWORD), nullptr);
  nodeDestroy(nodeRoot(element));
}

// The listener is a plain function called with a null context, so what it hears goes into these
// globals, which the test clears first.
struct Heard {
  int code;
  std::string text;
  int kind;
};
std::vector<Heard> heard;
int cancelAnswer = 0;

// Only a cancel poll gets the configured answer; every other kind is acknowledged with 0.
int recordingListener(void*, int code, const tchar* message, int*, int kind) {
  heard.push_back({code, narrow(message), kind});
  return kind == LISTEN_CANCEL_POLL ? cancelAnswer : 0;
}

// Traced: code 0 reaches the listener as status code 1. Code 1 is reported as adapter error 2 and
// counted in both error counts. A negative code is passed on as an error, returns 1, fails the
// subscription and the run, and counts once more. Cancel polls with code 360 fall between the
// calls.
TEST_F(HostTest, AdapterListenerReportsCountsAndFails) {
  heard.clear();
  cancelAnswer = 0;
  telvarSetListener(session, recordingListener, nullptr);
  session->runState = engine::RUN_ACTIVE;
  EXPECT_EQ(engine::adapterCallback(&context, 0, T("status"), 0), 0);
  EXPECT_EQ(engine::adapterCallback(&context, 1, T("counted"), 1), 0);
  EXPECT_EQ(session->setErrorCount, 1);
  EXPECT_EQ(session->errorCount, 1);
  EXPECT_EQ(engine::adapterCallback(&context, -2, T("broken"), 0), 1);
  EXPECT_EQ(context.resume.state, SUBS_FAILED);
  EXPECT_EQ(session->runState, engine::RUN_SET_FAILED);
  EXPECT_EQ(session->errorCount, 2);
  std::vector<std::tuple<int, std::string, int>> expected = {
      {1, "status", LISTEN_STATUS},     {360, "", LISTEN_CANCEL_POLL}, {2, "counted", LISTEN_ADAPTER_ERROR},
      {360, "", LISTEN_CANCEL_POLL},    {-2, "broken", LISTEN_ERROR}};
  std::vector<std::tuple<int, std::string, int>> actual;
  for (const Heard& h : heard) actual.emplace_back(h.code, h.text, h.kind);
  EXPECT_EQ(actual, expected);
  // Once the poll answers 1, a plain info call returns 1 and moves the run to canceled, and a
  // later failure cannot replace that state.
  cancelAnswer = 1;
  session->runState = engine::RUN_ACTIVE;
  EXPECT_EQ(engine::adapterCallback(&context, 2, T("info"), 0), 1);  // the run is being canceled
  EXPECT_EQ(session->runState, engine::RUN_CANCELED);
  engine::setRunState(session, engine::RUN_SET_FAILED);
  EXPECT_EQ(session->runState, engine::RUN_CANCELED);  // a canceled run stays canceled
}

// Worked row: transport error 603 becomes -602 in push, -603 in pull and -605 in confirm, all
// retried. 4401 is final only in push. 612 and 0 both count as done.
TEST(ExchangeMapping, StatusesAndTransportErrorsByLoop) {
  using engine::ExchangeOutcome;
  constexpr ExchangeOutcome done = ExchangeOutcome::kDone, again = ExchangeOutcome::kRetry,
                            final = ExchangeOutcome::kFailed;
  SubscriptionContext context;
  struct Case {
    int error;
    int push;
    ExchangeOutcome pushOutcome;
    int pull;
    ExchangeOutcome pullOutcome;
    int confirm;
    ExchangeOutcome confirmOutcome;
  };
  const Case cases[] = {
      {600, -600, again, -600, again, -600, again},     {601, -601, again, -601, again, -601, again},
      {603, -602, again, -603, again, -605, again},     {611, -602, again, -603, again, -605, again},
      {605, -606, final, -606, final, -606, final},     {608, -609, final, -609, final, -609, final},
      {609, -610, final, -610, final, -610, final},     {901, -307, final, -307, final, -307, final},
      {613, -611, final, -611, final, -611, final},
      {4401, -304, final, -304, again, -304, again},    {4404, -601, again, -601, again, -601, again},
      {4498, -310, final, -310, final, -310, final},    {4499, -699, again, -699, again, -699, again},
      {4550, -699, again, -699, again, -699, again},    {-309, -309, final, -309, final, -309, final},
      {612, 0, done, 0, done, 0, done},                 {0, 0, done, 0, done, 0, done},
  };
  // Each error is mapped once for every loop kind, since some rows differ by loop.
  for (const Case& c : cases) {
    const std::tuple<ExchangeKind, int, ExchangeOutcome> loops[] = {
        {EXCHANGE_PUSH, c.push, c.pushOutcome},
        {EXCHANGE_PULL, c.pull, c.pullOutcome},
        {EXCHANGE_CONFIRM, c.confirm, c.confirmOutcome},
    };
    for (const auto& [kind, code, outcome] : loops) {
      engine::MappedError mapped = engine::mapTransportError(context, kind, c.error);
      EXPECT_EQ(mapped.outcome, outcome) << c.error << " in loop " << kind;
      EXPECT_EQ(mapped.code, code) << c.error << " in loop " << kind;
    }
  }
  // The table runs before encryption is set. With encryption on, 4499 in a pull stops being a
  // retry and becomes the final code -306.
  context.entry.encryption = 1;
  engine::MappedError mapped = engine::mapTransportError(context, EXCHANGE_PULL, 4499);
  EXPECT_EQ(mapped.outcome, final);
  EXPECT_EQ(mapped.code, -306);
}

}  // namespace
