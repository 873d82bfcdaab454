// Tests of the loopback sync server: requests are the engine's own heads
// (request::buildRequest) with bodies written by the flavour's tree library,
// and replies are read with the transport's reply parsing, so both sides of
// the wire are the real ones.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/codepages.h"
#include "common/dorrit.h"
#include "platform/net/net.h"
#include "telvare/protocol/reply.h"
#include "telvare/request/request.h"
#include "tests/peer/server_content.h"
#include "tests/peer/sync_server.h"
#include "common/text.h"

namespace {

using namespace std::chrono_literals;

// A two-byte tchar marks the wide build, whose engine writes UTF-16LE bodies; the 8-bit build
// writes Windows-1252. Tests compare against this value to expect the form their own flavour
// sends.
const int kNativeCharset = sizeof(tchar) == 2 ? MIBENUM_UTF_16LE : MIBENUM_WINDOWS_1252;

// Sends the bytes on a connection of its own and reads until the server
// closes: the whole reply ("" when the server dropped the connection).
std::string roundTrip(const SyncServer& server, const std::string& bytes) {
  // Each call opens a connection of its own, so every round trip is one request to the server. The
  // EXPECTs only record failures, and the function goes on either way.
  int socket = netOpenStream(false);
  EXPECT_EQ(0, netConnect(socket, "127.0.0.1", server.port()));
  EXPECT_EQ(static_cast<int>(bytes.size()),
            netSendWithin(socket, bytes.data(), static_cast<int>(bytes.size()), 0, std::chrono::seconds(5)));
  std::string reply;
  char chunk[4096];
  int n;
  // The loop stops on any result of zero or below, so the server's close ends the read, and so
  // does ten seconds of silence on one receive.
  while ((n = netReceiveWithin(socket, chunk, sizeof chunk, 0, std::chrono::seconds(10))) > 0) {
    reply.append(chunk, static_cast<size_t>(n));
  }
  netClose(socket);
  return reply;
}

// The request values of the subscription "orders" of user "ann", as the
// engine fills them.
request::RequestValues orders(ExchangeKind kind, int digest = 0) {
  // Tests switch the subscription by changing the last part of inboundQueue (".invoices",
  // ".configentry" below), not entryId. Nothing else here is varied.
  request::RequestValues v;
  v.kind = kind;
  v.cmd = T("/kvoe/kvoerdb");
  v.queue = T("CONFIGSYNC");
  v.inboundQueue = T("CONFIGSYNC.OUT.7_222.orders");
  v.dest = T("127.0.0.1:8080");
  v.session = 12;
  v.message = 3;
  v.entryId = T("orders");
  // 0 asks for a plain subscription and 1 for Digest. Digest requests carry a nonce and an
  // Authorization line built from prefsUser and prefsPassword.
  v.digest = digest;
  v.deviceId = T("222");
  v.deviceName = T("7");
  v.prefsUser = T("ann");
  v.prefsPassword = T("secret");
  v.charset = kNativeCharset;
  return v;
}

// bodyLength is written into the caller's values before the head is built, so the head's
// Content-Length matches the body appended after it. That is why v is taken by non-const
// reference.
std::string requestOf(request::RequestValues& v, const std::string& body = "") {
  v.bodyLength = body.size();
  return request::buildRequest(v) + body;
}

// result and error come from xptParseReply. reply's headerLength and contentLength are what the
// tests use to cut the body out of the raw bytes.
struct ParsedReply {
  int result;
  int error;
  XptReply reply;
};

// kind and digest tell the transport which reply it is reading, as the engine would after sending
// that request.
ParsedReply parseReply(const std::string& bytes, int kind, char digest) {
  ParsedReply out{};
  out.result = xptParseReply(bytes.data(), static_cast<int>(bytes.size()), kind, digest, &out.reply, &out.error);
  return out;
}

// A nonzero return from xptFindNonce means no "QORV: n=" nonce was found and gives ""; otherwise
// the nonce is cut out by the offset and length it reports.
std::string nonceOf(const std::string& bytes) {
  int length = 0, offset = 0;
  if (xptFindNonce(bytes.data(), static_cast<int>(bytes.size()), &length, &offset) != 0) return "";
  return bytes.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
}

// Pulls message `number` of "orders", which must come as the one message
// of the reply, numbered so and marked last when it is message `of`.
PeerNode pulledMessage(const SyncServer& server, int number, int of) {
  // Only the message number differs from a plain "orders" pull. The server picks the entry of the
  // pull series by this "NO" value.
  request::RequestValues pull = orders(EXCHANGE_PULL);
  pull.message = number;
  std::string reply = roundTrip(server, requestOf(pull));
  ParsedReply parsed = parseReply(reply, EXCHANGE_PULL, 0);
  EXPECT_EQ(0, parsed.result);
  // The body is everything after the head, decoded whole, so a reply holding more than one node
  // fails the size check below.
  std::vector<PeerNode> nodes = decodeWbxml(reply.substr(static_cast<size_t>(parsed.reply.headerLength)));
  // On a wrong node count an empty node is returned, so callers keep running and only this failure
  // is reported.
  if (nodes.size() != 1u) {
    ADD_FAILURE() << "message " << number << ": " << nodes.size() << " nodes";
    return PeerNode();
  }
  const std::string* id = nodes[0].attribute(ATTR_MESSAGE_ID);
  const std::string* last = nodes[0].attribute(ATTR_LAST_MESSAGE);
  // A missing attribute compares as "", so it fails the expectation instead of dereferencing null.
  EXPECT_EQ(std::to_string(number), id != nullptr ? *id : "");
  // Only the message whose number equals `of` may say "true"; every earlier one must say "false".
  EXPECT_EQ(number == of ? "true" : "false", last != nullptr ? *last : "");
  return nodes[0];
}

// No credentials are set, so rule 1 never applies here and every reply comes from the ordinary
// rules.
TEST(SyncServer, IssuesNoncesForGetNonceAndDigestConfirm) {
  SyncServer server;
  request::RequestValues nonceRequest = orders(EXCHANGE_GET_NONCE, 1);
  std::string reply = roundTrip(server, requestOf(nonceRequest));
  ParsedReply parsed = parseReply(reply, EXCHANGE_GET_NONCE, 1);
  ASSERT_EQ(0, parsed.result);
  // The first nonce this server issues is "nonce1", and the get-nonce reply's body is exactly that
  // nonce.
  EXPECT_EQ("nonce1", reply.substr(static_cast<size_t>(parsed.reply.headerLength),
                                   static_cast<size_t>(parsed.reply.contentLength)));

  request::RequestValues confirm = orders(EXCHANGE_CONFIRM, 1);
  confirm.nonce = "nonce1";
  // A confirm of a Digest subscription is answered with a new nonce, the second one issued.
  EXPECT_EQ("nonce2", nonceOf(roundTrip(server, requestOf(confirm))));
  request::RequestValues plainConfirm = orders(EXCHANGE_CONFIRM, 0);
  // A plain confirm carries no nonce and issues none, so the issued list stops at two.
  EXPECT_EQ("", nonceOf(roundTrip(server, requestOf(plainConfirm))));
  EXPECT_EQ((std::vector<std::string>{"nonce1", "nonce2"}), server.noncesIssued());
}

TEST(SyncServer, ChecksDigestAuthorization) {
  struct Case {
    const char* name;
    const char* password;  // the client's
    const char* nonce;     // the client's
    bool authorize;        // send the Authorization line at all (a digest subscription always does)
    PeerDigest digest;
    int status;
  } cases[] = {
      {"issued nonce, right password", "secret", "nonce1", true, DIGEST_VALID, 200},
      {"wrong password", "wrong", "nonce1", true, DIGEST_INVALID, 401},
      {"nonce never issued", "secret", "nonce9", true, DIGEST_INVALID, 401},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server per case restarts nonce numbering. The get-nonce below issues "nonce1", and a
    // 401 challenge issues "nonce2".
    SyncServer server;
    server.setCredentials("ann", "secret");
    request::RequestValues nonceRequest = orders(EXCHANGE_GET_NONCE, 1);
    // get-nonce is exempt from the Digest check even with credentials set, so it is answered 200
    // although it carries no valid Authorization.
    roundTrip(server, requestOf(nonceRequest));

    const text::tstring password = text::fromNarrow(c.password);
    request::RequestValues push = orders(EXCHANGE_PUSH, 1);
    push.prefsPassword = password;
    push.nonce = c.nonce;
    // The push body is an empty reply message. Only the head's Authorization decides 200 or 401.
    std::string reply = roundTrip(server, requestOf(push, encodeWbxml(replyMessage({}))));
    // The push is the last request recorded, after the get-nonce.
    PeerRequest recorded = server.requests().back();
    EXPECT_EQ(c.digest, recorded.digest);
    EXPECT_EQ(c.status, recorded.answeredStatus);
    ParsedReply parsed = parseReply(reply, EXCHANGE_PUSH, 1);
    if (c.status == 401) {
      // The transport reports an HTTP failure as XPT_ERROR_HTTP plus the status, here 401.
      EXPECT_EQ(XPT_ERROR_HTTP + 401, parsed.error);
      // The challenge carries the second nonce issued, because each case's server issued only
      // "nonce1" before it.
      EXPECT_EQ("nonce2", nonceOf(reply));
    } else {
      EXPECT_EQ(0, parsed.result);
    }
  }
}

TEST(SyncServer, DigestResponseOfBothCharsets) {
  // MD5 of "ann:secret:nonce1" in base64, and of the UTF-16LE user and
  // password with the 8-bit nonce.
  std::string eightBit = peerDigestResponse("ann", "secret", "nonce1", MIBENUM_WINDOWS_1252);
  std::string utf16 = peerDigestResponse("ann", "secret", "nonce1", MIBENUM_UTF_16LE);
  // Base64 of a 16-byte MD5 is 24 characters: 16 bytes make six 3-byte groups (the last one
  // padded), and each group takes 4 characters.
  EXPECT_EQ(24u, eightBit.size());
  // The UTF-16LE user and password hash to a different digest than their 8-bit bytes.
  EXPECT_NE(eightBit, utf16);
  request::RequestValues push = orders(EXCHANGE_PUSH, 1);
  push.nonce = "nonce1";
  // The returned head is discarded. The call is made for its side effect of filling
  // push.digestResponse.
  request::buildRequest(push);
  // The engine computes the response in its native charset, so it must equal the helper's result
  // for that charset.
  EXPECT_EQ(kNativeCharset == MIBENUM_UTF_16LE ? utf16 : eightBit, push.digestResponse);

  std::string nonce, response;
  // The space after "nonce=" is accepted, as the client's header has it.
  ASSERT_TRUE(parseAuthorization("Digest nonce= \"n1\", response=\"abc==\"", &nonce, &response));
  EXPECT_EQ("n1", nonce);
  EXPECT_EQ("abc==", response);
  // Another scheme than Digest yields false.
  EXPECT_FALSE(parseAuthorization("Basic abc", &nonce, &response));
}

TEST(SyncServer, DecodesRequestHeadAndBody) {
  SyncServer server;
  // The REFRESH text is "Zoë" in UTF-8. It checks that non-ASCII text survives the UTF-16LE body
  // of the wide build.
  PeerNode message = replyMessage({element(TAG_DESCRIPTION, {{ATTR_UPPER_ID, "user"}, {ATTR_NAME, "ann"}}),
                                   element(TAG_REFRESH, {{ATTR_ID, "1"}}, {textNode("Zo\xC3\xAB")})});
  message.set(ATTR_LAST_MESSAGE, "true");
  // In the 8-bit build the text is made ASCII before encoding. The final comparison reads the
  // edited value, so both builds check their own text.
  if (sizeof(tchar) == 1) message.children[1].children[0].data = "Zoe";  // 8-bit text stays ASCII
  request::RequestValues push = orders(EXCHANGE_PUSH, 1);
  push.adText = T("CONFIG");
  // The '&' must come back whole as QN's value in the decoded query.
  push.queue = T("Q&1");
  roundTrip(server, requestOf(push, encodeWbxml(message)));

  ASSERT_EQ(1u, server.requests().size());
  PeerRequest r = server.requests()[0];
  EXPECT_EQ("POST", r.method);
  EXPECT_EQ("/kvoe/kvoerdb", r.path);
  EXPECT_EQ(EXCHANGE_PUSH, r.kind);
  // The pairs are compared in the order the head carries them. EN "0" means the body is not
  // encrypted, and SB is what subscription() returns.
  EXPECT_EQ((PeerPairs{{"MO", "1"}, {"AD", "CONFIG"}, {"QN", "Q&1"}, {"SE", "12"}, {"DI", "222"}, {"DN", "7"},
                       {"EN", "0"}, {"SB", "orders"}, {"VE", "7.2.1"}}),
            r.query);
  EXPECT_EQ("127.0.0.1:8080", r.header("host"));
  // MibEnum carries the charset number, and the server's charset field is expected to match it.
  EXPECT_EQ(std::to_string(kNativeCharset), r.header("MibEnum"));
  EXPECT_EQ("orders", r.subscription());
  EXPECT_EQ(kNativeCharset, r.charset);
  ASSERT_NE(nullptr, r.message());
  EXPECT_EQ("true", *r.message()->attribute(ATTR_LAST_MESSAGE));  // a value token
  EXPECT_EQ("ann", *r.message()->child(TAG_DESCRIPTION)->attribute(ATTR_NAME));
  EXPECT_EQ(message.children[1].children[0].data, r.message()->child(TAG_REFRESH)->text());
}

TEST(SyncServer, DecodesBodiesOfEitherCharset) {
  // ZANT_MESSAGE target="ab" with the text "x", written by hand in each
  // charset; both flavours of the server read both.
  const std::string eightBit("\x02\x01\x91\x4c\x00\xdb\x1d\x03" "ab\0\x01\x03x\0\x01", 16);
  const std::string utf16("\x02\x01\x87\x76\x00\xdb\x1d\x03" "a\0b\0\0\0\x01\x03x\0\0\0\x01", 21);
  for (const std::string& body : {eightBit, utf16}) {
    std::vector<PeerNode> nodes = decodeWbxml(body);
    ASSERT_EQ(1u, nodes.size());
    EXPECT_EQ(TAG_ZANT_MESSAGE, nodes[0].tag);
    EXPECT_EQ("ab", *nodes[0].attribute(ATTR_TARGET));
    EXPECT_EQ("x", nodes[0].text());
  }
  // The server tells the two forms apart from the body bytes alone, with no header to go on.
  EXPECT_EQ(MIBENUM_WINDOWS_1252, wbxmlCharset(eightBit));
  EXPECT_EQ(MIBENUM_UTF_16LE, wbxmlCharset(utf16));
  // An empty body decodes to no nodes at all, not an empty node.
  EXPECT_TRUE(decodeWbxml("").empty());
}

TEST(SyncServer, AnswersScriptedPullSeries) {
  SyncServer server;
  // Eight bytes in pieces of at most 3 make three messages (3, 3 and 2 bytes), so message 3 is the
  // last.
  server.setPullMessages("orders", fileDownloadMessages("abcdefgh", 3));
  std::string content;
  for (int number = 1; number <= 3; ++number) {
    content += fileDataOf(pulledMessage(server, number, 3));
  }
  EXPECT_EQ("abcdefgh", content);

  // A subscription with no pull series set falls to the ordinary rule: an empty 200 reply.
  request::RequestValues other = orders(EXCHANGE_PULL);
  other.inboundQueue = T("CONFIGSYNC.OUT.7_222.invoices");
  ParsedReply empty = parseReply(roundTrip(server, requestOf(other)), EXCHANGE_PULL, 0);
  EXPECT_EQ(0, empty.result);
  EXPECT_EQ(0, empty.reply.contentLength);
}

TEST(SyncServer, ScriptedFailures) {
  struct Case {
    const char* name;
    PeerAction action;
    int error;  // what the transport's parsing reports
  } cases[] = {
      {"403", PeerAction::withStatus(403), XPT_ERROR_HTTP + 403},
      {"404", PeerAction::withStatus(404), XPT_ERROR_HTTP + 404},
      {"500", PeerAction::withStatus(500), XPT_ERROR_HTTP + 500},
      {"498", PeerAction::withStatus(498), XPT_ERROR_HTTP + 498},
      {"499", PeerAction::withStatus(499), XPT_ERROR_HTTP + 499},
      {"dropped", PeerAction::dropped(), XPT_ERROR_RECEIVE},
      {"no Content-Length", [] { PeerAction a; a.contentLength = false; return a; }(), XPT_ERROR_NO_CONTENT_LENGTH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyncServer server;
    // This action matches only pulls of "orders" on this path. The push below passes it by and
    // gets the ordinary 200.
    server.script({EXCHANGE_PULL, "/kvoe/kvoerdb", "orders"}, c.action);
    request::RequestValues push = orders(EXCHANGE_PUSH);
    request::RequestValues pull = orders(EXCHANGE_PULL);
    EXPECT_EQ(0, parseReply(roundTrip(server, requestOf(push)), EXCHANGE_PUSH, 0).result);  // not matched
    ParsedReply failed = parseReply(roundTrip(server, requestOf(pull)), EXCHANGE_PULL, 0);
    // Every scripted failure makes the transport return -1. The error it reports depends on the
    // case: an HTTP status, no reply at all, or a reply lacking Content-Length.
    EXPECT_EQ(-1, failed.result);
    EXPECT_EQ(c.error, failed.error);
    // The first match consumed the action, so the same pull is now answered by the ordinary rule.
    // No series is set, so that is an empty 200.
    EXPECT_EQ(0, parseReply(roundTrip(server, requestOf(pull)), EXCHANGE_PULL, 0).result);  // consumed
  }
}

TEST(SyncServer, SlowReply) {
  SyncServer server;
  PeerAction slow;
  slow.delay = 300ms;
  // Empty path and subscription match anything, so only the kind selects the confirm.
  server.script({EXCHANGE_CONFIRM, "", ""}, slow);
  request::RequestValues confirm = orders(EXCHANGE_CONFIRM);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, parseReply(roundTrip(server, requestOf(confirm)), EXCHANGE_CONFIRM, 0).result);
  // The reply arrives no sooner than the action's 300 ms delay.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

// A fault laid over one exchange changes only that reply: the push before it
// and the pull after it are answered as ever.
TEST(SyncServer, InjectedFaults) {
  request::RequestValues push = orders(EXCHANGE_PUSH);
  request::RequestValues pull = orders(EXCHANGE_PULL);
  pull.message = 1;
  // A chunk size of 0 gives the whole content as one message (see FileDownloadPieces), so pull 1
  // gets the last message.
  std::vector<PeerNode> messages = fileDownloadMessages("the first piece of the file", 0);
  std::string whole;
  {
    // A separate server without faults gives the reference reply. It goes out of scope before the
    // cases run.
    SyncServer healthy;
    healthy.setPullMessages("orders", messages);
    whole = roundTrip(healthy, requestOf(pull));
  }
  // The head ends at the first blank line; adding 4 skips the "\r\n\r\n" itself.
  const size_t headLength = whole.find("\r\n\r\n") + 4;
  const std::string body = whole.substr(headLength);
  // Guards that the body is long enough for the cut and replacement cases to differ from the whole
  // reply.
  ASSERT_GT(body.size(), 8u);
  struct Case {
    const char* name;
    PeerFault fault;
    std::string expected;
  } cases[] = {
      {"drop", {PeerFault::Kind::kDrop, "", 0ms}, ""},
      {"cut in the head", {PeerFault::Kind::kCutInHead, "", 0ms}, "HTTP/1.0 200 OK\r\nCont"},
      {"cut in the body", {PeerFault::Kind::kCutInBody, "", 0ms},
       whole.substr(0, headLength + body.size() / 2)},
      {"trickle", {PeerFault::Kind::kTrickle, "", 2ms}, whole},
      {"body replaced", {PeerFault::Kind::kReplaceBody, "other", 0ms},
       "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nother"},
      {"Content-Length", {PeerFault::Kind::kContentLength, "-5", 0ms},
       "HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\n" + body},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyncServer server;
    server.setPullMessages("orders", messages);
    // The push is exchange 1, so the fault hits the first pull. The second pull, exchange 3, is
    // answered as ever.
    server.injectFault(2, c.fault);
    EXPECT_EQ(0, parseReply(roundTrip(server, requestOf(push)), EXCHANGE_PUSH, 0).result);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.expected, roundTrip(server, requestOf(pull)));
    // A trickled reply of n bytes has n-1 pauses between them. For every other case the pause is
    // 0, so the bound is zero.
    EXPECT_GE(std::chrono::steady_clock::now() - start, (c.expected.size() - 1) * c.fault.pause);
    EXPECT_EQ(whole, roundTrip(server, requestOf(pull)));
  }
}

// A held reply never comes; the server closes once the client has gone, and
// serves the next connection.
TEST(SyncServer, HeldReplyWaitsForTheClientToClose) {
  SyncServer server;
  // Exchange 1 is the only request of this held connection. The request on the next connection is
  // exchange 2 and gets no fault.
  server.injectFault(1, {PeerFault::Kind::kHold, "", 0ms});
  request::RequestValues confirm = orders(EXCHANGE_CONFIRM);
  std::string request = requestOf(confirm);
  int socket = netOpenStream(false);
  ASSERT_EQ(0, netConnect(socket, "127.0.0.1", server.port()));
  ASSERT_EQ(static_cast<int>(request.size()),
            netSendWithin(socket, request.data(), static_cast<int>(request.size()), 0, std::chrono::seconds(5)));
  // Waiting until the server has recorded the request makes the silence checked below a held
  // reply, not a request still in transit.
  ASSERT_TRUE(server.waitForRequests(1, 5s));
  char byte;
  // -1 from the 200 ms receive means nothing arrived in that time.
  EXPECT_EQ(-1, netReceiveWithin(socket, &byte, 1, 0, std::chrono::milliseconds(200)));  // nothing came
  netClose(socket);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, parseReply(roundTrip(server, request), EXCHANGE_CONFIRM, 0).result);
  // The next connection is answered within 2 s, so the held one did not keep the server from it
  // after the client closed.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(SyncServer, ServesGetKeyAndRejectsUnknownKinds) {
  SyncServer server;
  // The idle connection sends nothing and leaves no record, so the get-key below is request 0.
  int idle = netOpenStream(false);  // a connection that sends nothing is no request
  ASSERT_EQ(0, netConnect(idle, "127.0.0.1", server.port()));
  netClose(idle);
  server.setKey("01234567");
  request::RequestValues key = orders(EXCHANGE_GET_KEY);
  // The 256 zero bytes of the get-key body are recorded exactly as sent.
  std::string reply = roundTrip(server, requestOf(key, std::string(256, '\0')));
  ParsedReply parsed = parseReply(reply, EXCHANGE_GET_KEY, 0);
  ASSERT_EQ(0, parsed.result);
  // The reply body after the head is exactly the key set above, not the default.
  EXPECT_EQ("01234567", reply.substr(static_cast<size_t>(parsed.reply.headerLength)));
  EXPECT_EQ(std::string(256, '\0'), server.requests()[0].body);

  // MO=9 is no known kind and the unparseable request line is nothing the server recognises. Both
  // fall to the 400 rule, and their replies are not parsed here.
  roundTrip(server, "POST /x?MO=9 HTTP/1.0\r\n\r\n");
  roundTrip(server, "GARBAGE\r\n\r\n");
  ASSERT_TRUE(server.waitForRequests(3, 5s));
  EXPECT_EQ(400, server.requests()[1].answeredStatus);
  EXPECT_EQ(400, server.requests()[2].answeredStatus);
}

TEST(SyncServer, ServesConfigurationToTheConfigurationSubscription) {
  SyncServer server;
  PeerConfiguration configuration;
  configuration.jobs.push_back({{{"id", "sales"}}, {}});
  configuration.files.push_back({{"id", "f1"}, {"jobID", "sales"}});
  // The configuration is spread over two messages; each pull below asks for one of them by number.
  server.serveConfiguration(configuration, 2);
  std::vector<std::string> sections;
  for (int number : {1, 2}) {
    request::RequestValues pull = orders(EXCHANGE_PULL);
    // Pulls of the "configentry" subscription get the configuration, whatever the rest of the
    // request holds.
    pull.inboundQueue = T("CONFIGSYNC.OUT.7_222.configentry");
    pull.message = number;
    std::string reply = roundTrip(server, requestOf(pull));
    ParsedReply parsed = parseReply(reply, EXCHANGE_PULL, 0);
    ASSERT_EQ(0, parsed.result);
    PeerNode message = decodeWbxml(reply.substr(static_cast<size_t>(parsed.reply.headerLength)))[0];
    // A section's name is in the DESCRIPTION of its column. Only the first column of each message
    // is read here.
    const PeerNode& column = message.child(TAG_REFRESH_RESULT)->children[0];
    sections.push_back(*column.child(TAG_DESCRIPTION)->attribute(ATTR_NAME));
  }
  EXPECT_EQ((std::vector<std::string>{"CONFIG", "FILES"}), sections);
}

// The configuration's records travel in the sections of REFRESH_RESULT, cut
// into runs over the messages.
TEST(ServerContent, ConfigurationOverTwoMessages) {
  PeerConfiguration configuration;
  configuration.jobs.push_back({{{"id", "sales"}, {"name", "Sales"}}, {{{"id", "orders"}, {"adapter", "x"}}}});
  configuration.jobs.push_back({{{"id", "stock"}}, {}});
  configuration.misc.push_back({{"adapterEntryID", "orders"}, {"name", "ORDERS"}});
  configuration.files.push_back({{"id", "f1"}, {"jobID", "sales"}});
  std::vector<PeerNode> messages = configurationMessages(configuration, 2);
  ASSERT_EQ(2u, messages.size());

  // Message 1: CONFIG with both jobs. Message 2: MISC, then FILES.
  auto sections = [](const PeerNode& message) {
    std::vector<std::string> names;
    for (const PeerNode& column : message.child(TAG_REFRESH_RESULT)->children) {
      const PeerNode* description = column.child(TAG_DESCRIPTION);
      EXPECT_EQ("data", *description->attribute(ATTR_UPPER_ID));
      // A column's children are its DESCRIPTION plus one child per record, so subtracting 1 counts
      // records: two jobs give "CONFIG:2".
      names.push_back(*description->attribute(ATTR_NAME) + ":" + std::to_string(column.children.size() - 1));
    }
    return names;
  };
  EXPECT_EQ((std::vector<std::string>{"CONFIG:2"}), sections(messages[0]));
  EXPECT_EQ((std::vector<std::string>{"MISC:1", "FILES:1"}), sections(messages[1]));
  EXPECT_EQ("false", *messages[0].attribute(ATTR_LAST_MESSAGE));
  EXPECT_EQ("true", *messages[1].attribute(ATTR_LAST_MESSAGE));

  // A job: DATA_ELEM > STRUCTURED_DATA > PROPERTY_MAP and one STRUCTURED_DATA
  // per entry; a property's value is the text of its first child.
  const PeerNode& job = messages[0].child(TAG_REFRESH_RESULT)->children[0].children[1];
  const PeerNode* structured = job.child(TAG_STRUCTURED_DATA);
  ASSERT_NE(nullptr, structured);
  const PeerNode& idProperty = structured->child(TAG_PROPERTY_MAP)->children[0];
  EXPECT_EQ("id", *idProperty.attribute(ATTR_NAME));
  EXPECT_EQ("sales", idProperty.children[0].text());
  // Index 0 of the job's STRUCTURED_DATA is its PROPERTY_MAP, so index 1 is the first entry,
  // "orders".
  const PeerNode& entry = structured->children[1];
  EXPECT_EQ(TAG_STRUCTURED_DATA, entry.tag);
  EXPECT_EQ("orders", entry.child(TAG_PROPERTY_MAP)->children[0].children[0].text());

  // What the wire carries decodes to the same tree.
  std::vector<PeerNode> decoded = decodeWbxml(encodeWbxml(messages[0]));
  ASSERT_EQ(1u, decoded.size());
  EXPECT_EQ("sales", decoded[0].child(TAG_REFRESH_RESULT)->children[0].children[1].child(TAG_STRUCTURED_DATA)
                         ->child(TAG_PROPERTY_MAP)->children[0].children[0].text());
}

TEST(ServerContent, FileDownloadPieces) {
  struct Case {
    std::string content;
    size_t chunk;
    size_t messages;
  } cases[] = {{"", 4, 1}, {"abcd", 4, 1}, {"abcde", 4, 2}, {"abcdefghij", 0, 1}};
  for (const Case& c : cases) {
    std::vector<PeerNode> messages = fileDownloadMessages(c.content, c.chunk);
    ASSERT_EQ(c.messages, messages.size()) << c.content;
    std::string joined;
    // Each piece passes through encoding and decoding before it is joined, so the wire form is
    // what is checked.
    for (const PeerNode& message : messages) joined += fileDataOf(decodeWbxml(encodeWbxml(message))[0]);
    EXPECT_EQ(c.content, joined);
  }
}

// A database subscription's pulls get its rows in the reply of the mode its
// push asked for, in the push's text form, over the messages given.
TEST(SyncServer, ServesDatabaseRowsInTheReplyOfThePushedMode) {
  // As the cases below show, insert and update rows of T hold two values and remove rows one.
  const PeerTableShapes shapes{{"T", {2, 1}}};
  // Message 1 carries two blocks and message 2 one. nullopt stands for a NULL value.
  const std::vector<std::vector<PeerRowBlock>> series{
      {{"T", "insert", {{"1", "pen"}, {"2", std::nullopt}}}, {"T", "remove", {{"3"}}}},
      {{"T", "update", {{"1", "ink"}}}},
  };
  for (uint16_t pushed : {TAG_REFRESH, TAG_SYNCHRONIZE}) {
    SyncServer server;
    server.serveDatabaseRows("Stock", series);
    request::RequestValues push = orders(EXCHANGE_PUSH);
    // The push names only the target "Stock" in its element. It reaches the server under "orders",
    // and the pulls after it are answered from Stock's series.
    roundTrip(server, requestOf(push, encodeWbxml(replyMessage({element(pushed, {{ATTR_TARGET, "Stock"}})}))));
    for (size_t number = 1; number <= series.size(); ++number) {
      PeerNode message = pulledMessage(server, static_cast<int>(number), static_cast<int>(series.size()));
      // A REFRESH push gets REFRESH_RESULT replies, and a SYNCHRONIZE push gets SYNCHRONIZE ones.
      EXPECT_NE(nullptr, message.child(pushed == TAG_REFRESH ? TAG_REFRESH_RESULT : TAG_SYNCHRONIZE));
      std::vector<PeerRowBlock> blocks = series[number - 1];
      // The rows are decoded in the native text form, since the server answers in the charset of
      // the push.
      EXPECT_EQ(decodeRowBlocks(message, "Stock", shapes, kNativeCharset == MIBENUM_UTF_16LE), blocks);
    }
  }
}

TEST(ServerContent, RowBlocksInEitherTextForm) {
  const PeerRowBlock block{"T", "insert", {{"ab", std::nullopt}}};
  // The UTF-16LE form carries the same text at two bytes per character, and its leading byte grows
  // from 2 to 4 with it.
  EXPECT_EQ(std::string("\x02" "ab\x80"), encodeRowBlock(block, false).children.at(0).data);
  EXPECT_EQ(std::string("\x04" "a\0b\0\x80", 6), encodeRowBlock(block, true).children.at(0).data);
  PeerNode element = encodeRowBlock(block, false);
  EXPECT_EQ("T", *element.attribute(ATTR_NAME));
  EXPECT_EQ("insert", *element.attribute(ATTR_VERB));
}

TEST(ServerContent, ErrorList) {
  // The error code is carried as the ERROR element's attribute inside ERROR_LIST.
  PeerNode message = errorListMessage("zant.no_permission_to_sync");
  EXPECT_EQ("zant.no_permission_to_sync",
            *message.child(TAG_ERROR_LIST)->child(TAG_ERROR)->attribute(ATTR_ERROR));
}

}  // namespace

namespace {

// A SYNCHRONIZE element of target "S" holding one block of the given bytes.
PeerNode uploadWith(const std::string& table, const std::string& verb, std::string bytes) {
  // The raw bytes go into an opaque node inside one RELATION_DATA_BLOCK of a SYNCHRONIZE of target
  // "S". Cases with malformed bytes can reach the decoder this way.
  return replyMessage({element(TAG_SYNCHRONIZE, {{ATTR_TARGET, "S"}},
                               {element(TAG_RELATION_DATA_BLOCK, {{ATTR_NAME, table}, {ATTR_VERB, verb}},
                                        {opaqueNode(std::move(bytes))})})});
}

TEST(UploadedRows, DecodesBlocksIntoRowsOfTheirTablesWidth) {
  const PeerTableShapes shapes{{"T", {2, 1}}};
  struct Case {
    const char* what;
    std::string table, verb, bytes;
    bool utf16;
    PeerRowBlock expected;
  };
  // The last field of the expected block is true only when every byte decoded. Each malformed case
  // and the unknown table expect no rows and false.
  const Case cases[] = {
      {"two rows, a NULL", "T", "insert", std::string("\x01" "a\x80\x00\x02" "bc", 7), false,
       {"T", "insert", {{"a", std::nullopt}, {"", "bc"}}, true}},
      {"removes carry keys", "T", "remove", "\x01k\x01m", false, {"T", "remove", {{"k"}, {"m"}}, true}},
      {"UTF-16LE text", "T", "remove", std::string("\x02\xe9\x00", 3), true, {"T", "remove", {{"\xc3\xa9"}}, true}},
      {"a row cut short", "T", "update", "\x01" "a", false, {"T", "update", {}, false}},
      {"a value past the end", "T", "update", "\x01" "a\x05" "b", false, {"T", "update", {}, false}},
      {"odd UTF-16 length", "T", "remove", "\x01k", true, {"T", "remove", {}, false}},
      {"an unknown table", "U", "insert", "\x01" "a", false, {"U", "insert", {}, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decodeRowBlocks(uploadWith(c.table, c.verb, c.bytes), "S", shapes, c.utf16),
              (std::vector<PeerRowBlock>{c.expected}));
    // Asking for another target than the element's "S" yields no blocks at all.
    EXPECT_TRUE(decodeRowBlocks(uploadWith(c.table, c.verb, c.bytes), "other", shapes, c.utf16).empty());
  }
}

}  // namespace
