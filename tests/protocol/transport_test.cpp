// The socket transport over loopback against the test peer: canned replies
// for every exchange kind (cut headers and Content-Length values among
// them), buffer growth, retries, the time bound on a whole receive (on a
// fake tick count, and against a trickling server), address splitting, the
// connection's life cycle, and failures of the network itself. Built in both
// flavours: the CE flavour takes UTF-16 addresses and waits longer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/net.h"
#include "platform/sys/sys.h"
#include "tests/peer/peer.h"
#include "common/text.h"
#include "telvare/protocol/transport.h"
#include "telvare/protocol/transport_steps.h"

namespace {

const char kRequest[] = "POST /kvoe/kvoerdb?MO=2 HTTP/1.0\r\nHost: h\r\n\r\n";
constexpr unsigned kTimeout = 5000;
constexpr int kMaxMessageSize = 131072;  // what the engine advertises at most

text::tstring flavoured(const std::string& s) { return text::fromNarrow(s); }

// What xptRecv reported for one exchange.
struct Outcome {
  int result = 0;
  int error = 0;
  int status = 0;
  int contentLength = 0;
  int headerLength = 0;
  int nonceLength = 0;
  int nonceOffset = 0;
  bool replySet = false;
  std::string received;
};

struct CannedReply;

class Transport : public testing::Test {
 protected:
  void SetUp() override {
    int error = -1;
    connection_ = xptOpen(flavoured(peer_.address()).c_str(), &error);
    ASSERT_NE(connection_, nullptr);
    ASSERT_EQ(error, 0);
  }
  void TearDown() override { xptClose(&connection_); }

  // One exchange as the engine runs it: send, receive, disconnect.
  Outcome exchange(int kind, char digest, unsigned timeout = kTimeout, int retries = 0) {
    Outcome out;
    int error = -1;
    EXPECT_GT(xptSend(connection_, kRequest, sizeof kRequest - 1, timeout, retries, &error), 0);
    EXPECT_EQ(error, 0);
    int size = 64;
    char* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
    char* reply = nullptr;
    out.result = xptRecv(connection_, &buffer, &size, timeout, retries, &out.error, kind, digest, &reply,
                         &out.nonceLength, &out.nonceOffset, &out.contentLength, &out.headerLength, &out.status,
                         kMaxMessageSize);
    out.replySet = reply != nullptr;
    if (reply != nullptr) {
      EXPECT_EQ(reply, buffer);
    }
    out.received.assign(buffer, static_cast<size_t>(size));
    EXPECT_EQ(buffer[size], '\0');
    std::free(buffer);
    xptDisconnect(connection_);
    EXPECT_EQ(connection_->socket, -1);
    return out;
  }

  // Runs each reply through one exchange and checks what xptRecv reports.
  void runCannedReplies(const std::vector<CannedReply>& rows);

  LoopbackPeer peer_;
  XptConnection* connection_ = nullptr;
};

struct CannedReply {
  const char* name;
  int kind;
  char digest;
  std::string reply;
  int result;
  int error;
  int status;
  int contentLength;   // for get nonce: the nonce's length
  const char* bodyOrNonce;  // expected text at headerLength (body or nonce), or NULL
  int nonceLength;     // 401 and confirm nonces
  bool replySet;
};

const char kOk[] = "HTTP/1.0 200 OK\r\n";

std::vector<CannedReply> cannedReplies() {
  std::string ok = kOk;
  return {
      {"pull with body", EXCHANGE_PULL, 0, ok + "content-length: 5\r\n\r\nhello", 0, 0, 200, 5, "hello", 0, true},
      {"pull ignores bytes after the body", EXCHANGE_PULL, 0, ok + "Content-Length: 2\r\n\r\nhello", 0, 0, 200, 2,
       "he", 0, true},
      {"get key with body", EXCHANGE_GET_KEY, 0, ok + "Content-length: 3\r\n\r\nkey", 0, 0, 200, 3, "key", 0, true},
      {"first spelling wins", EXCHANGE_PULL, 0, ok + "Content-Length: 4\r\ncontent-length: 2\r\n\r\nabcd", 0, 0,
       200, 2, "ab", 0, true},
      {"first spelling wins over the second", EXCHANGE_PULL, 0,
       ok + "Content-length: 4\r\ncontent-length: 2\r\n\r\nabcd", 0, 0, 200, 2, "ab", 0, true},
      {"second spelling wins over the third", EXCHANGE_PULL, 0,
       ok + "Content-Length: 4\r\nX-A-B: c-d\r\nContent-length: 3\r\n\r\nabcd", 0, 0, 200, 3, "abc", 0, true},
      {"name inside a longer name", EXCHANGE_PULL, 0, ok + "X-Content-Length: 3\r\n\r\nabcd", 0, 0, 200, 3, "abc",
       0, true},
      {"mixed spelling not found", EXCHANGE_PULL, 0, ok + "content-Length: 3\r\n\r\nabc", -1, 612, 200, 0, nullptr,
       0, true},
      {"short body", EXCHANGE_PULL, 0, ok + "Content-length: 10\r\n\r\n123456", -1, 611, 9999, 10, nullptr, 0, true},
      {"capitals not found", EXCHANGE_PULL, 0, ok + "CONTENT-LENGTH: 5\r\n\r\nhello", -1, 612, 200, 0, nullptr, 0,
       true},
      {"no length header", EXCHANGE_GET_KEY, 0, ok + "\r\nhello", -1, 612, 200, 0, nullptr, 0, true},
      {"length only in the body", EXCHANGE_PULL, 0, ok + "X: y\r\n\r\nContent-Length: 3\r\n\r\nabc", -1, 612, 200, 0,
       nullptr, 0, true},
      {"no header end", EXCHANGE_PULL, 0, ok + "Content-Length: 5\r\n", -1, 611, 200, 0, nullptr, 0, true},
      {"length does not fit", EXCHANGE_PULL, 0, ok + "Content-Length: 99999999999999999999\r\n\r\nab", -1, 611, 200,
       0, nullptr, 0, true},
      {"length just past int", EXCHANGE_PULL, 0, ok + "Content-Length: 2147483648\r\n\r\nab", -1, 611, 200, 0,
       nullptr, 0, true},
      {"largest length, short", EXCHANGE_PULL, 0, ok + "Content-Length: 2147483647\r\n\r\nab", -1, 611, 9999,
       2147483647, nullptr, 0, true},
      {"push 200", EXCHANGE_PUSH, 0, ok + "\r\n", 0, 0, 200, 0, nullptr, 0, false},
      {"push 399", EXCHANGE_PUSH, 0, "HTTP/1.0 399 X\r\n\r\n", 0, 0, 399, 0, nullptr, 0, false},
      {"push 400", EXCHANGE_PUSH, 0, "HTTP/1.0 400 Bad\r\n\r\n", -1, 4400, 400, 0, nullptr, 0, false},
      {"push 404", EXCHANGE_PUSH, 0, "HTTP/1.0 404 Not Found\r\n\r\n", -1, 4404, 404, 0, nullptr, 0, false},
      {"push 500", EXCHANGE_PUSH, 0, "HTTP/1.0 500 Error\r\n\r\n", -1, 4500, 500, 0, nullptr, 0, false},
      {"push 501 is a failure", EXCHANGE_PUSH, 0, "HTTP/1.0 501 No\r\n\r\n", -1, 4501, 501, 0, nullptr, 0, false},
      {"push 599 is a failure", EXCHANGE_PUSH, 0, "HTTP/1.0 599 No\r\n\r\n", -1, 4599, 599, 0, nullptr, 0, false},
      {"pull 503 is a failure", EXCHANGE_PULL, 0, "HTTP/1.0 503 No\r\nContent-Length: 0\r\n\r\n", -1, 4503, 503, 0,
       nullptr, 0, true},
      {"status without reason", EXCHANGE_PUSH, 0, "HTTP/1.0 204\r\nX: y\r\n\r\n", 0, 0, 204, 0, nullptr, 0, false},
      {"status not a number", EXCHANGE_PUSH, 0, "HTTP/1.0 abc def\r\n\r\n", -1, 603, 0, 0, nullptr, 0, false},
      {"one blank only", EXCHANGE_PUSH, 0, "HTTP/1.0 200\r\n\r\n", -1, 603, 0, 0, nullptr, 0, false},
      {"empty reply", EXCHANGE_PULL, 0, "", -1, 603, 9999, 0, nullptr, 0, true},
      {"401 with digest and nonce", EXCHANGE_PUSH, 1, "HTTP/1.0 401 No\r\nQORV: n=abc\r\n\r\n", -1, 4401, 401, 0,
       nullptr, 3, true},
      {"401 with digest, no nonce", EXCHANGE_PUSH, 1, "HTTP/1.0 401 No\r\n\r\n", -1, 4401, 401, 0, nullptr, 0,
       false},
      {"401 without digest", EXCHANGE_PUSH, 0, "HTTP/1.0 401 No\r\nQORV: n=abc\r\n\r\n", -1, 4401, 401, 0, nullptr,
       0, false},
      {"401 nonce only in the body", EXCHANGE_PUSH, 1, "HTTP/1.0 401 No\r\n\r\nQORV: n=abc\r\n", -1, 4401, 401, 0,
       nullptr, 0, false},
      {"confirm with digest", EXCHANGE_CONFIRM, 1, ok + "QORV: n=n0nce\r\n\r\n", 0, 0, 200, 0, nullptr, 5, true},
      {"confirm with digest, no nonce", EXCHANGE_CONFIRM, 1, ok + "\r\n", -1, 610, 200, 0, nullptr, 0, true},
      {"confirm without digest", EXCHANGE_CONFIRM, 0, ok + "\r\n", 0, 0, 200, 0, nullptr, 0, false},
      {"get nonce", EXCHANGE_GET_NONCE, 0, ok + "QORV: n=xyz12\r\n\r\n", 0, 0, 200, 5, "xyz12", 0, true},
      {"get nonce, empty value", EXCHANGE_GET_NONCE, 1, ok + "QORV: n=\r\n\r\n", 0, 0, 200, 0, "", 0, true},
      {"get nonce without nonce", EXCHANGE_GET_NONCE, 1, ok + "\r\n", -1, 610, 200, 0, nullptr, 0, true},
      {"get nonce cut in the nonce line", EXCHANGE_GET_NONCE, 0, ok + "QORV: n=abc", -1, 611, 200, 0, nullptr, 0,
       true},
      {"get nonce, wrong case", EXCHANGE_GET_NONCE, 0, ok + "qorv: n=abc\r\n\r\n", -1, 610, 200, 0, nullptr, 0,
       true},
  };
}

void Transport::runCannedReplies(const std::vector<CannedReply>& rows) {
  for (const CannedReply& c : rows) {
    SCOPED_TRACE(c.name);
    PeerReply reply;
    reply.bytes = c.reply;
    reply.drop = c.reply.empty();
    peer_.enqueue(reply);
    Outcome out = exchange(c.kind, c.digest);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(out.error, c.error);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.contentLength, c.contentLength);
    EXPECT_EQ(out.replySet, c.replySet);
    EXPECT_EQ(out.received, c.reply);
    if (c.bodyOrNonce != nullptr) {
      EXPECT_EQ(out.received.substr(static_cast<size_t>(out.headerLength), static_cast<size_t>(out.contentLength)),
                c.bodyOrNonce);
    }
    EXPECT_EQ(out.nonceLength, c.nonceLength);
    if (c.nonceLength > 0) {
      EXPECT_EQ(static_cast<size_t>(out.nonceOffset), c.reply.find("QORV: n=") + 8);
    }
  }
  EXPECT_EQ(peer_.connections(), rows.size());
}

// Replies cut inside their header: a failed exchange for every kind and
// status, never a reply that succeeds with what little arrived.
std::vector<CannedReply> cutHeaders() {
  const char kCut[] = "HTTP/1.0 200 OK\r\nCont";
  return {
      {"get key", EXCHANGE_GET_KEY, 0, kCut, -1, 611, 200, 0, nullptr, 0, true},
      {"push", EXCHANGE_PUSH, 0, kCut, -1, 611, 200, 0, nullptr, 0, false},
      {"push with digest", EXCHANGE_PUSH, 1, kCut, -1, 611, 200, 0, nullptr, 0, false},
      {"pull", EXCHANGE_PULL, 0, kCut, -1, 611, 200, 0, nullptr, 0, true},
      {"confirm", EXCHANGE_CONFIRM, 0, kCut, -1, 611, 200, 0, nullptr, 0, false},
      {"confirm with digest", EXCHANGE_CONFIRM, 1, kCut, -1, 611, 200, 0, nullptr, 0, true},
      {"get nonce", EXCHANGE_GET_NONCE, 0, kCut, -1, 611, 200, 0, nullptr, 0, true},
      {"push cut in the blank line", EXCHANGE_PUSH, 0, std::string(kOk) + "X: y\r\n\r", -1, 611, 200, 0, nullptr, 0,
       false},
      {"pull cut after its length", EXCHANGE_PULL, 0, std::string(kOk) + "Content-Length: 0\r\n", -1, 611, 200, 0,
       nullptr, 0, true},
      {"refusal", EXCHANGE_PUSH, 0, "HTTP/1.0 404 Not Found\r\n", -1, 611, 404, 0, nullptr, 0, false},
      {"challenge after its nonce line", EXCHANGE_PUSH, 1, "HTTP/1.0 401 No\r\nQORV: n=abc\r\n", -1, 611, 401, 0,
       nullptr, 0, false},
  };
}

// Content-Length values: decimal digits with blanks around them, nothing
// else; a value that is not is the error of a length that does not fit.
std::vector<CannedReply> contentLengths() {
  auto pull = [](const char* name, const std::string& line, int result, int error, int length, const char* body) {
    return CannedReply{name, EXCHANGE_PULL, 0, std::string(kOk) + line + "\r\n\r\nhello", result, error, 200,
                       length, body, 0, true};
  };
  return {
      pull("negative", "Content-Length: -5", -1, 611, 0, nullptr),
      pull("negative zero", "Content-Length: -0", -1, 611, 0, nullptr),
      pull("plus sign", "Content-Length: +5", -1, 611, 0, nullptr),
      pull("trailing text", "Content-Length:  12x", -1, 611, 0, nullptr),
      pull("two numbers", "Content-Length: 1 2", -1, 611, 0, nullptr),
      pull("not a number", "Content-Length: x", -1, 611, 0, nullptr),
      pull("empty value", "Content-Length:", -1, 611, 0, nullptr),
      pull("blank value", "Content-Length:  ", -1, 611, 0, nullptr),
      pull("no colon", "Content-Length 5", -1, 611, 0, nullptr),
      pull("no blank", "Content-Length:5", 0, 0, 5, "hello"),
      pull("blanks around", "Content-Length: \t3 \t", 0, 0, 3, "hel"),
      pull("leading zeros", "content-length: 0004", 0, 0, 4, "hell"),
      pull("zero", "Content-Length: 0", 0, 0, 0, ""),
  };
}

TEST_F(Transport, CannedRepliesForEveryExchangeKind) { runCannedReplies(cannedReplies()); }

TEST_F(Transport, AReplyCutInsideItsHeaderFailsEveryExchangeKind) { runCannedReplies(cutHeaders()); }

TEST_F(Transport, AContentLengthThatIsNotPlainDigitsFails) { runCannedReplies(contentLengths()); }

TEST_F(Transport, EachExchangeConnectsAnewAndSendsTheRequestByteForByte) {
  EXPECT_EQ(connection_->connected, 1);
  EXPECT_EQ(connection_->timeout, 20);
  EXPECT_EQ(text::toNarrow(text::tstring_view(connection_->address)), peer_.address());
  exchange(EXCHANGE_PUSH, 0);
  exchange(EXCHANGE_PUSH, 0);
  ASSERT_TRUE(peer_.waitForRequests(2, std::chrono::seconds(5)));
  EXPECT_EQ(peer_.connections(), 2u);
  for (const std::string& request : peer_.requests()) EXPECT_EQ(request, kRequest);
  EXPECT_STREQ(connection_->version, "HTTP/1.0");
}

TEST_F(Transport, LargeReplyGrowsTheBufferAndEndsWithNul) {
  std::string body(20000, 'b');
  body[1000] = '\0';  // bodies are binary
  peer_.enqueue(std::string(kOk) + "Content-Length: 20000\r\n\r\n" + body);
  Outcome out = exchange(EXCHANGE_PULL, 0);
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.contentLength, 20000);
  EXPECT_EQ(out.received.substr(static_cast<size_t>(out.headerLength)), body);
}

// A reply is at most what the client advertised as its max_message_size,
// with room for the header and the cipher's padding: one byte more fails as
// too large, whether its header never ends, its body has no Content-Length
// (taken for a push) or its Content-Length is that long; the buffer never
// grows past the bound.
TEST_F(Transport, AReplyPastTheAdvertisedSizeFailsAsTooLarge) {
  const size_t most = kMaxMessageSize + XPT_REPLY_CIPHER_ROOM + XPT_REPLY_HEADER_ROOM;
  const std::string ok = kOk;
  const std::string head = ok + "Content-Length: ";
  auto withBody = [&](size_t whole) {
    size_t digits = std::to_string(whole).size();  // the body fills what the head leaves
    std::string h = head + std::to_string(whole - head.size() - digits - 4) + "\r\n\r\n";
    return h + std::string(whole - h.size(), 'b');
  };
  struct Case {
    const char* name;
    int kind;
    std::string reply;
    int error;
  };
  const std::vector<Case> cases = {
      {"body at the bound", EXCHANGE_PULL, withBody(most), 0},
      {"body one byte past", EXCHANGE_PULL, withBody(most + 1), XPT_ERROR_REPLY_TOO_LARGE},
      {"no Content-Length, at the bound", EXCHANGE_PUSH, ok + "\r\n" + std::string(most - ok.size() - 2, 'b'), 0},
      {"no Content-Length, far past", EXCHANGE_PUSH, ok + "\r\n" + std::string(4 * most, 'b'),
       XPT_ERROR_REPLY_TOO_LARGE},
      {"a header that never ends", EXCHANGE_PUSH, ok + "X-Long: " + std::string(4 * most, 'h'),
       XPT_ERROR_REPLY_TOO_LARGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer_.enqueue(c.reply);
    Outcome out = exchange(c.kind, 0);
    EXPECT_EQ(out.error, c.error);
    EXPECT_EQ(out.result, c.error == 0 ? 0 : -1);
    EXPECT_LE(out.received.size() + 2, static_cast<size_t>(xptReplyLimit(kMaxMessageSize)));
    if (c.error == 0) {
      EXPECT_EQ(out.received.size(), most);
    }
  }
}

TEST_F(Transport, ReceiveWithoutAConnectionFails) {
  exchange(EXCHANGE_PUSH, 0);
  int error = 0;
  int size = 8;
  char* buffer = static_cast<char*>(std::malloc(8));
  char* reply = nullptr;
  int status = -5;
  EXPECT_EQ(xptRecv(connection_, &buffer, &size, kTimeout, 0, &error, EXCHANGE_PULL, 0, &reply, nullptr, nullptr,
                    nullptr, nullptr, &status, kMaxMessageSize),
            -1);
  EXPECT_EQ(error, 603);
  EXPECT_EQ(reply, nullptr);
  std::free(buffer);
}

TEST_F(Transport, SlowReplyAgainstTheWait) {
  PeerReply slow;
  slow.bytes = std::string(kOk) + "Content-Length: 0\r\n\r\n";
  slow.delay = std::chrono::milliseconds(300);
  peer_.enqueue(slow);
  auto start = std::chrono::steady_clock::now();
  Outcome out = exchange(EXCHANGE_PULL, 0, 999);
  auto elapsed = std::chrono::steady_clock::now() - start;
#if TELVAR_CE
  // The CE waits last 100 seconds and more whatever the time-out.
  EXPECT_EQ(out.result, 0);
  EXPECT_GE(elapsed, std::chrono::milliseconds(300));
#else
  // Below 1000 milliseconds the desktop wait is a poll that does not wait.
  EXPECT_EQ(out.result, -1);
  EXPECT_EQ(out.error, 603);
  EXPECT_LT(elapsed, std::chrono::milliseconds(300));
#endif
}

TEST(TransportAddress, SplitsHostAndPort) {
  struct Case {
    const char* text;
    const char* host;
    const char* port;
  } cases[] = {
      {"server:8080", "server", "8080"},
      {"server", "server", "80"},
      {"server:", "server", "80"},
      {"a:b:c", "a", "b:c"},
      {"host:123456", "host", "12345"},
      {"12345678901234567890123456789012345678901234567890:1", "12345678901234567890123456789012345678901234",
       "80"},  // the text is read up to 51 characters: the host is cut to 44, the port is gone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char host[XPT_HOST_CHARS];
    char port[XPT_PORT_CHARS];
    xptSplitAddress(c.text, host, port);
    EXPECT_STREQ(host, c.host);
    EXPECT_STREQ(port, c.port);
  }
}

TEST(TransportAddress, DottedAddressesStayAsGivenAndNamesAreResolved) {
  struct Case {
    const char* text;
    int result;
    const char* host;
    const char* port;
    const char* address;
  } cases[] = {
      {"127.0.0.1", 0, "127.0.0.1", "80", "127.0.0.1"},
      {"127.0.0.1:", 0, "127.0.0.1", "80", "127.0.0.1:"},
      {"127.0.0.1:8080", 0, "127.0.0.1", "8080", "127.0.0.1:8080"},
      {"localhost", 0, "127.0.0.1", "80", "127.0.0.1:80"},
      {"localhost:9", 0, "127.0.0.1", "9", "127.0.0.1:9"},
      {"localhost:", 0, "127.0.0.1", "80", "127.0.0.1:80"},
      {":8080", -1, "", "8080", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    XptConnection connection{};
    int error = 0;
    EXPECT_EQ(xptSetAddress(&connection, flavoured(c.text).c_str(), &error), c.result);
    EXPECT_EQ(error, c.result == 0 ? 0 : 608);
    EXPECT_STREQ(connection.host, c.host);
    EXPECT_STREQ(connection.port, c.port);
    EXPECT_EQ(text::toNarrow(text::tstring_view(connection.address)), c.address);
  }
}

TEST(TransportOpen, UnresolvableHostGivesNoRecord) {
  int error = 0;
  EXPECT_EQ(xptOpen(T(":80"), &error), nullptr);
  EXPECT_EQ(error, 608);
}

// A port on 127.0.0.1 where nothing listens.
uint16_t closedPort() {
  uint16_t port = 0;
  int listener = netListenLoopback(&port);
  netClose(listener);
  return port;
}

TEST(TransportOpen, RefusedConnectKeepsTheRecordForTheNextSend) {
  std::string address = "127.0.0.1:" + std::to_string(closedPort());
  int error = 0;
  XptConnection* connection = xptOpen(flavoured(address).c_str(), &error);
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(error, 601);
  EXPECT_EQ(connection->socket, -1);
  EXPECT_EQ(connection->connected, 0);
  EXPECT_EQ(xptSend(connection, "x", 1, kTimeout, 0, &error), -1);
  EXPECT_EQ(error, 601);
  xptClose(&connection);
  EXPECT_EQ(connection, nullptr);
}

TEST(TransportOpen, PortThatIsNoNumberFailsTheConnect) {
  int error = 0;
  XptConnection* connection = xptOpen(T("127.0.0.1:http"), &error);
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(error, 601);
  xptClose(&connection);
}

TEST(TransportSend, PeerThatWentAwayGivesAnErrorNotASignal) {
  uint16_t port = 0;
  int listener = netListenLoopback(&port);
  ASSERT_GE(listener, 0);
  int error = 0;
  XptConnection* connection = xptOpen(flavoured("127.0.0.1:" + std::to_string(port)).c_str(), &error);
  ASSERT_NE(connection, nullptr);
  netClose(netAccept(listener));
  netClose(listener);
  std::string data(1 << 20, 'x');
  int result = 1;
  for (int i = 0; i < 20 && result > 0; ++i) {
    result = xptSend(connection, data.data(), static_cast<int>(data.size()), 2000, 0, &error);
  }
  EXPECT_LE(result, 0);
  EXPECT_EQ(error, 602);
  EXPECT_EQ(connection->connected, 0);
  xptClose(&connection);
}

TEST(TransportSend, NothingToSend) {
  int error = 7;
  EXPECT_EQ(xptSendAll(-1, "x", 0, kTimeout, 0, &error), -1);
  EXPECT_EQ(error, 7);  // untouched: no error of its own
}

// Scripted I/O for the send and receive steps: each call takes the next
// result; a positive result moves that many bytes.
std::vector<int> script;
size_t scriptAt = 0;
std::vector<int> offered;

int scriptedCall(int, const char*, int length, int, unsigned) {
  offered.push_back(length);
  int result = scriptAt < script.size() ? script[scriptAt++] : 0;
  return result > length ? length : result;
}

int scriptedReceive(int socket, char* buffer, int length, int flags, unsigned timeout) {
  int result = scriptedCall(socket, buffer, length, flags, timeout);
  if (result > 0) std::memset(buffer, 'r', static_cast<size_t>(result));
  return result;
}

void runScript(std::vector<int> results) {
  script = std::move(results);
  scriptAt = 0;
  offered.clear();
}

TEST(TransportSteps, SendRetriesCountFailedWaits) {
  struct Case {
    std::vector<int> results;
    int retries;
    int result;
    int error;
    size_t calls;
  } cases[] = {
      {{10}, 0, 10, 0, 1},
      {{4, 6}, 0, 6, 0, 2},
      {{-1, 10}, 0, -1, 602, 1},
      {{-1, 10}, 1, 10, 0, 2},
      {{-1, 3, -1, -1, 7}, 3, 7, 0, 5},
      {{-1, 3, -1, -1, 7}, 2, -1, 602, 4},
      {{3, 0}, 5, -1, 602, 2},
  };
  for (const Case& c : cases) {
    runScript(c.results);
    int error = 0;
    EXPECT_EQ(xptSendAll(-1, "0123456789", 10, kTimeout, c.retries, &error, scriptedCall), c.result);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(offered.size(), c.calls);
  }
}

TEST(TransportSteps, ReceiveRetriesCountFailedWaits) {
  struct Case {
    std::vector<int> results;
    int retries;
    int result;
    int error;
  } cases[] = {
      {{5, 0}, 0, 5, 0},
      {{0}, 3, 0, 603},
      {{-1, 5, 0}, 0, -1, 603},
      {{-1, 5, 0}, 1, 5, 0},
      {{-1, 2, -1, 3, 0}, 2, 5, 0},
      {{-1, 2, -1, -1, 3, 0}, 2, -1, 603},
  };
  for (const Case& c : cases) {
    runScript(c.results);
    int size = 64;
    char* buffer = static_cast<char*>(std::malloc(64));
    int error = 0;
    EXPECT_EQ(xptReceiveAll(-1, &buffer, &size, kTimeout, c.retries, &error, scriptedReceive), c.result);
    EXPECT_EQ(error, c.error);
    int received = c.result < 0 ? size : c.result;
    EXPECT_EQ(size, received);
    EXPECT_EQ(buffer[size], '\0');
    std::free(buffer);
  }
}

TEST(TransportSteps, BufferGrowsBy512KeepingRoomForTheNul) {
  runScript({9, 512, 100, 0});
  int size = 10;
  char* buffer = static_cast<char*>(std::malloc(10));
  int error = 0;
  EXPECT_EQ(xptReceiveAll(-1, &buffer, &size, kTimeout, 0, &error, scriptedReceive), 621);
  EXPECT_EQ(offered, (std::vector<int>{9, 512, 512, 412}));
  EXPECT_EQ(size, 621);
  EXPECT_EQ(std::string(buffer, 621), std::string(621, 'r'));
  EXPECT_EQ(buffer[621], '\0');
  std::free(buffer);

  runScript({3, 0});
  size = 0;
  buffer = nullptr;
  EXPECT_EQ(xptReceiveAll(-1, &buffer, &size, kTimeout, 0, &error, scriptedReceive), 3);
  EXPECT_EQ(offered, (std::vector<int>{511, 508}));
  EXPECT_STREQ(buffer, "rrr");
  std::free(buffer);
}

// A server on a fake tick count, for the bound on a whole receive: the
// first call hands `first` bytes of the reply over, every later call
// `chunk` bytes, each call taking `pause` milliseconds; then the close.
struct Pace {
  std::string reply;
  size_t first;
  size_t chunk;
  uint64_t pause;
};
Pace pace;
size_t paceAt = 0;
uint64_t fakeTicks = 0;
int tickReadings = 0;

uint64_t fakeTickCount() {
  ++tickReadings;
  return fakeTicks;
}

int pacedReceive(int, char* buffer, int length, int, unsigned) {
  fakeTicks += pace.pause;
  size_t n = std::min({paceAt == 0 ? pace.first : pace.chunk, pace.reply.size() - paceAt, static_cast<size_t>(length)});
  std::memcpy(buffer, pace.reply.data() + paceAt, n);
  paceAt += n;
  return static_cast<int>(n);
}

// A full buffer grows at once for the rest of the reply its header announces,
// so the rest is taken in one call; a length the server claims beyond what it
// sends makes it grow by no more than 64 KiB (or the bytes received) at a
// time.
TEST(TransportSteps, AFullBufferGrowsForTheRestTheHeaderAnnounces) {
  struct Case {
    const char* name;
    size_t contentLength;
    size_t bodyBytes;
  };
  const Case cases[] = {{"whole", 5000, 5000}, {"claimed", 100000000, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(c.contentLength) + "\r\n\r\n" +
                        std::string(c.bodyBytes, 'b');
    pace = Pace{reply, reply.size(), reply.size(), 0};
    paceAt = 0;
    int size = 64;
    char* buffer = static_cast<char*>(std::malloc(64));
    int error = 0;
    auto record = [](int socket, char* bytes, int length, int flags, unsigned timeout) {
      offered.push_back(length);
      return pacedReceive(socket, bytes, length, flags, timeout);
    };
    offered.clear();
    EXPECT_EQ(xptReceiveAll(-1, &buffer, &size, kTimeout, 0, &error, record), static_cast<int>(reply.size()));
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(size)), reply);
    std::free(buffer);
    ASSERT_EQ(offered.size(), 3u);  // the first bytes, the rest, the close
    EXPECT_EQ(offered[0], 63);
    EXPECT_GE(offered[1], static_cast<int>(reply.size()) - 63);
    EXPECT_LE(offered[1], 64 * 1024 + 512);
  }
}

class ReceiveBound : public testing::Test {
 protected:
  void SetUp() override {
    fakeTicks = 1000000;
    tickReadings = 0;
    setTickCountSource(fakeTickCount);
  }
  void TearDown() override { setTickCountSource(nullptr); }

  // Receives the paced reply with this time-out; the result, and in
  // *elapsed the fake milliseconds it took.
  int receive(Pace paced, unsigned timeout, int* error, uint64_t* elapsed) {
    pace = std::move(paced);
    paceAt = 0;
    uint64_t start = fakeTicks;
    // Room for every reply here, so that each call takes what the pace hands over.
    int size = 65536;
    char* buffer = static_cast<char*>(std::malloc(65536));
    *error = 0;
    int result = xptReceiveAll(-1, &buffer, &size, timeout, 0, error, pacedReceive);
    std::free(buffer);
    *elapsed = fakeTicks - start;
    return result;
  }
};

std::string pullReply(size_t contentLength, size_t bodyBytes) {
  return std::string(kOk) + "Content-Length: " + std::to_string(contentLength) + "\r\n\r\n" +
         std::string(bodyBytes, 'b');
}

TEST_F(ReceiveBound, TheHeaderWithinTheTimeOutTheBodyAtTheMinimumRate) {
  constexpr unsigned kTwoSeconds = 2000;
  // A pull reply whose header and `extra` body bytes come in the first call.
  auto afterHeader = [](size_t contentLength, size_t bodyBytes, size_t extra, size_t chunk, uint64_t pause) {
    std::string reply = pullReply(contentLength, bodyBytes);
    return Pace{reply, reply.find("\r\n\r\n") + 4 + extra, chunk, pause};
  };
  struct Case {
    const char* name;
    Pace pace;
    bool whole;        // received whole, else failed with 603
    uint64_t endsBy;   // fake milliseconds
  } cases[] = {
      {"a header trickling a byte every 250 ms", {pullReply(5, 5), 1, 1, 250}, false, 2000 + 2 * 250},
      {"a header in pieces within the time-out", {pullReply(5, 5), 10, 10, 100}, true, 700},
      {"a body trickling a byte every 250 ms", afterHeader(100, 100, 0, 1, 250), false, 250 + 2000 + 250 + 250},
      {"a large claimed length does not buy time", afterHeader(1000000, 2000, 0, 4, 1000), false, 1000 + 2000 + 1000},
      {"bytes after a whole reply trickle on", afterHeader(5, 600, 5, 1, 250), false, 2 * 250 + 2000 + 250},
      {"a body at 1 KiB/s", afterHeader(40000, 40000, 0, 1024, 1000), true, 42 * 1000},
      {"a body at half the minimum rate", afterHeader(40000, 40000, 0, 256, 1000), false, 1000 + 4000 + 1000},
      {"a body in bursts after waits near the time-out", afterHeader(4096, 4096, 0, 2048, 1900), true, 4 * 1900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int error = 0;
    uint64_t elapsed = 0;
    int result = receive(c.pace, kTwoSeconds, &error, &elapsed);
    EXPECT_EQ(result, c.whole ? static_cast<int>(c.pace.reply.size()) : -1);
    EXPECT_EQ(error, c.whole ? 0 : 603);
    EXPECT_LE(elapsed, c.endsBy);
  }
}

TEST_F(ReceiveBound, AReplyThatComesWholeAtOnceReadsNoClock) {
  int error = 0;
  uint64_t elapsed = 0;
  std::string reply = pullReply(5, 5);
  EXPECT_EQ(receive({reply, reply.size(), 1, 250}, 2000, &error, &elapsed), static_cast<int>(reply.size()));
  EXPECT_EQ(tickReadings, 0);
}

// A server that answers any request by sending its reply one byte every
// `pause`, until it is all sent or the client has gone.
class TricklingServer {
 public:
  TricklingServer(std::string reply, std::chrono::milliseconds pause) {
    listener_ = netListenLoopback(&port_);
    EXPECT_GE(listener_, 0);
    thread_ = std::thread([this, reply, pause] {
      int connection = netAccept(listener_);
      std::string request;
      char byte = 0;
      while (request.find("\r\n\r\n") == std::string::npos &&
             netReceiveWithin(connection, &byte, 1, 0, std::chrono::seconds(5)) == 1) {
        request.push_back(byte);
      }
      for (char c : reply) {
        std::this_thread::sleep_for(pause);
        if (netSendWithin(connection, &c, 1, 0, std::chrono::seconds(5)) != 1) break;
      }
      netClose(connection);
    });
  }
  ~TricklingServer() {
    thread_.join();
    netClose(listener_);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

TEST(TransportBound, ATricklingServerFailsTheExchangeWithinTheTimeOut) {
  // 43 bytes at 20 a second: the whole reply would take over two seconds.
  std::string whole = std::string(kOk) + "Content-Length: 5\r\n\r\nhello";
  TricklingServer server(whole, std::chrono::milliseconds(50));
  int error = 0;
  XptConnection* connection = xptOpen(flavoured(server.address()).c_str(), &error);
  ASSERT_NE(connection, nullptr);
  constexpr unsigned kOneSecond = 1000;
  ASSERT_GT(xptSend(connection, kRequest, sizeof kRequest - 1, kOneSecond, 0, &error), 0);
  int size = 64;
  char* buffer = static_cast<char*>(std::malloc(64));
  char* reply = nullptr;
  auto start = std::chrono::steady_clock::now();
  int result = xptRecv(connection, &buffer, &size, kOneSecond, 0, &error, EXCHANGE_PULL, 0, &reply, nullptr, nullptr,
                       nullptr, nullptr, nullptr, kMaxMessageSize);
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result, -1);
  EXPECT_EQ(error, 603);
  EXPECT_LT(size, static_cast<int>(whole.size()));
  EXPECT_GE(elapsed, std::chrono::milliseconds(1000));
  EXPECT_LT(elapsed, std::chrono::milliseconds(1800));
  std::free(buffer);
  xptDisconnect(connection);
  xptClose(&connection);
}

#if !TELVAR_CE
// The desktop's waits inside the calls (a blocking socket's time-out
// options) and with poll (a non-blocking socket, or what is left) end when
// the wait does, not before and not much later.
TEST(TransportWaits, AReceiveWaitsItsWholeTimeOnEitherKindOfSocket) {
  struct Case {
    bool nonBlocking;
    int byteAfterMilliseconds;  // -1: nothing comes
    int result;
    int atLeast, below;  // milliseconds
  };
  const Case cases[] = {
      {false, -1, -1, 1000, 1800}, {true, -1, -1, 1000, 1800},
      {false, 300, 1, 300, 900},   {true, 300, 1, 300, 900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nonBlocking) + " " + std::to_string(c.byteAfterMilliseconds));
    uint16_t port = 0;
    int listener = netListenLoopback(&port);
    ASSERT_GE(listener, 0);
    int client = netOpenStream(c.nonBlocking);
    ASSERT_EQ(netConnectWithin(client, "127.0.0.1", port, std::chrono::seconds(1)), 0);
    int server = netAccept(listener);
    std::thread sender([&] {
      if (c.byteAfterMilliseconds < 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(c.byteAfterMilliseconds));
      netSendWithin(server, "x", 1, 0, std::chrono::seconds(1));
    });
    char byte = 0;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(netReceiveWithin(client, &byte, 1, 0, std::chrono::seconds(1)), c.result);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(c.atLeast));
    EXPECT_LT(elapsed, std::chrono::milliseconds(c.below));
    sender.join();
    netClose(server);
    netClose(client);
    netClose(listener);
  }
}

// A receive waits the time it is given, whatever its socket, or another
// socket on the same descriptor, was given before. Each receive that is to
// run out has a byte coming 1.2 seconds later, so that a wait that goes on
// past its time ends with that byte instead of never.
TEST(TransportWaits, AReceiveWaitsItsOwnTimeWhateverCameBefore) {
  using std::chrono::milliseconds;
  struct Case {
    const char* what;
    bool newSocket;          // the second receive is on a new socket
    milliseconds firstWait;  // of the receive before it
    bool firstGetsAByte;     // at once; otherwise its wait runs out
  };
  const Case cases[] = {
      {"the same socket after a longer wait", false, milliseconds(5000), true},
      {"a new socket on the descriptor of one that waited as long", true, milliseconds(300), false},
  };
  // Receives with a wait of at most 500 ms while the peer sends a byte after
  // 1.2 s.
  auto expectTimeOut = [](int client, int server, milliseconds wait) {
    std::thread sender([server] {
      std::this_thread::sleep_for(milliseconds(1200));
      netSendWithin(server, "y", 1, 0, std::chrono::seconds(1));
    });
    char byte = 0;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(netReceiveWithin(client, &byte, 1, 0, wait), -1);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, wait);
    EXPECT_LT(elapsed, wait + milliseconds(600));
    sender.join();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint16_t port = 0;
    int listener = netListenLoopback(&port);
    ASSERT_GE(listener, 0);
    int client = netOpenStream(false);
    ASSERT_EQ(netConnectWithin(client, "127.0.0.1", port, std::chrono::seconds(1)), 0);
    int server = netAccept(listener);
    if (c.firstGetsAByte) {
      ASSERT_EQ(netSendWithin(server, "x", 1, 0, std::chrono::seconds(1)), 1);
      char byte = 0;
      EXPECT_EQ(netReceiveWithin(client, &byte, 1, 0, c.firstWait), 1);
    } else {
      expectTimeOut(client, server, c.firstWait);
    }
    if (c.newSocket) {
      int descriptor = client;
      netClose(server);
      netClose(client);
      client = netOpenStream(false);
      ASSERT_EQ(client, descriptor);  // the lowest free descriptor comes back
      ASSERT_EQ(netConnectWithin(client, "127.0.0.1", port, std::chrono::seconds(1)), 0);
      server = netAccept(listener);
    }
    expectTimeOut(client, server, milliseconds(300));
    netClose(server);
    netClose(client);
    netClose(listener);
  }
}

TEST(TransportWaits, AConnectThatGetsNoAnswerFailsAfterItsTimeOut) {
  // Once the listener's queue of connections not yet accepted is full, the
  // system drops further connection requests unanswered.
  uint16_t port = 0;
  int listener = netListenLoopback(&port);
  ASSERT_GE(listener, 0);
  std::vector<int> queued;
  int error = 0;
  std::chrono::steady_clock::duration failedAfter{};
  while (queued.size() < 64) {
    auto start = std::chrono::steady_clock::now();
    int socket = xptOpenSocket("127.0.0.1", std::to_string(port).c_str(), 1000, &error);
    if (socket < 0) {
      failedAfter = std::chrono::steady_clock::now() - start;
      break;
    }
    queued.push_back(socket);
  }
  EXPECT_EQ(error, XPT_ERROR_CONNECT);
  EXPECT_GE(failedAfter, std::chrono::milliseconds(1000));
  EXPECT_LT(failedAfter, std::chrono::milliseconds(1800));
  for (int socket : queued) netClose(socket);
  netClose(listener);
}
#endif

}  // namespace
