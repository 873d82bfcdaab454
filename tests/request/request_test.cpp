// buildRequest: the exact head of every exchange kind with and without
// Digest and encryption, the Digest response and its cache, the fallback to
// the preferences' user and password, percent-encoding and field bounds, and
// the CE flavour's byte rules. Expected base64 texts and Digest responses
// were computed with an independent MD5 and base64 implementation.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "telvare/request/request.h"
#include "tests/request/orders_request.h"

namespace {

using request::buildRequest;
using request::RequestValues;

#if defined(TELVAR_CE) && TELVAR_CE
// UTF-16LE bytes of "alice" and "s3cret", and the Digest over them.
const std::string kUser = "YQBsAGkAYwBlAA==";
const std::string kPassword = "cwAzAGMAcgBlAHQA";
const std::string kResponse = "89FodWh2lLgPJJOQWOH2WA==";
#else
const std::string kUser = "YWxpY2U=";
const std::string kPassword = "czNjcmV0";
const std::string kResponse = "JRjX8fpg4HEEn9TjGn/7zA==";
#endif

const std::string kUserLine = "User: " + kUser + "\r\n";
const std::string kPasswordLine = "Password: " + kPassword + "\r\n";
const std::string kMibLine = "MibEnum: " + std::to_string(kCharset) + "\r\n";
const std::string kAuthLine = "Authorization: Digest nonce= \"" + kNonce + "\", response=\"" + kResponse + "\"\r\n";

std::string head(const std::string& query, const std::string& headers) {
  return "POST /kvoe/kvoerdb?" + query + " HTTP/1.0\r\nHost: 127.0.0.1:8080\r\n" + headers + "\r\n";
}

TEST(BuildRequest, EveryKindWithDigestAndEncryption) {
  const std::string key = "Content-length: 256\r\n";
  const std::string push = "Content-length: 345\r\n";
  const struct {
    ExchangeKind kind;
    int digest;
    int encryption;
    size_t bodyLength;
    std::string expected;
  } cases[] = {
      {EXCHANGE_GET_KEY, 0, 0, 256,
       head("MO=0&QN=CONFIGSYNC.OUT.7_222.orders&NO=3&DI=222&DN=7&EN=0&VE=7.2.1",
            key + kUserLine + kPasswordLine + kMibLine)},
      {EXCHANGE_GET_KEY, 0, 1, 256,
       head("MO=0&QN=CONFIGSYNC.OUT.7_222.orders&NO=3&DI=222&DN=7&EN=1&VE=7.2.1",
            key + kUserLine + kPasswordLine + kMibLine)},
      {EXCHANGE_GET_KEY, 1, 0, 256,
       head("MO=0&QN=CONFIGSYNC.OUT.7_222.orders&NO=3&DI=222&DN=7&EN=0&SB=orders&VE=7.2.1",
            key + kUserLine + kPasswordLine + kMibLine + kAuthLine)},
      {EXCHANGE_GET_KEY, 1, 2, 256,
       head("MO=0&QN=CONFIGSYNC.OUT.7_222.orders&NO=3&DI=222&DN=7&EN=2&SB=orders&VE=7.2.1",
            key + kUserLine + kPasswordLine + kMibLine + kAuthLine)},

      {EXCHANGE_PUSH, 0, 0, 345, head("MO=1&QN=CONFIGSYNC&SE=12&DI=222&DN=7&EN=0&VE=7.2.1", push)},
      {EXCHANGE_PUSH, 0, 1, 345,
       head("MO=1&QN=CONFIGSYNC&SE=12&DI=222&DN=7&EN=1&VE=7.2.1", push + kUserLine + kMibLine)},
      {EXCHANGE_PUSH, 1, 0, 345,
       head("MO=1&QN=CONFIGSYNC&SE=12&DI=222&DN=7&EN=0&SB=orders&VE=7.2.1", push + kUserLine + kMibLine + kAuthLine)},
      {EXCHANGE_PUSH, 1, 3, 345,
       head("MO=1&QN=CONFIGSYNC&SE=12&DI=222&DN=7&EN=3&SB=orders&VE=7.2.1", push + kUserLine + kMibLine + kAuthLine)},

      {EXCHANGE_PULL, 0, 0, 0, head("MO=2&QN=CONFIGSYNC.OUT.7_222.orders&SE=12&NO=3&DI=222&DN=7&EN=0&VE=7.2.1", "")},
      {EXCHANGE_PULL, 0, 1, 0,
       head("MO=2&QN=CONFIGSYNC.OUT.7_222.orders&SE=12&NO=3&DI=222&DN=7&EN=1&VE=7.2.1", kUserLine + kMibLine)},
      {EXCHANGE_PULL, 1, 0, 0,
       head("MO=2&QN=CONFIGSYNC.OUT.7_222.orders&SE=12&NO=3&DI=222&DN=7&EN=0&SB=orders&VE=7.2.1",
            kUserLine + kMibLine + kAuthLine)},
      {EXCHANGE_PULL, 1, 1, 0,
       head("MO=2&QN=CONFIGSYNC.OUT.7_222.orders&SE=12&NO=3&DI=222&DN=7&EN=1&SB=orders&VE=7.2.1",
            kUserLine + kMibLine + kAuthLine)},

      {EXCHANGE_CONFIRM, 0, 0, 0,
       head("MO=3&QN=CONFIGSYNC.OUT.7_222.orders&SE=12&NO=3&DI=222&DN=7&EN=0&VE=7.2.1", "")},
      {EXCHANGE_CONFIRM, 0, 1, 0,
       head("MO=3&QN=CONFIGSYNC.OUT.7_222.orders&SE=12&NO=3&DI=222&DN=7&EN=1&VE=7.2.1", kUserLine + kMibLine)},
      {EXCHANGE_CONFIRM, 1, 0, 0,
       head("MO=3&QN=CONFIGSYNC.OUT.7_222.orders&SE=12&NO=3&DI=222&DN=7&EN=0&SB=orders&VE=7.2.1",
            kUserLine + kMibLine + kAuthLine)},
      {EXCHANGE_CONFIRM, 1, 1, 0,
       head("MO=3&QN=CONFIGSYNC.OUT.7_222.orders&SE=12&NO=3&DI=222&DN=7&EN=1&SB=orders&VE=7.2.1",
            kUserLine + kMibLine + kAuthLine)},

      {EXCHANGE_GET_NONCE, 0, 0, 0,
       head("MO=5&QN=CONFIGSYNC.OUT.7_222.orders&SE=12&NO=3&DI=222&DN=7&EN=0&VE=7.2.1", "")},
      {EXCHANGE_GET_NONCE, 0, 1, 0,
       head("MO=5&QN=CONFIGSYNC.OUT.7_222.orders&SE=12&NO=3&DI=222&DN=7&EN=1&VE=7.2.1", kUserLine + kMibLine)},
      {EXCHANGE_GET_NONCE, 1, 0, 0,
       head("MO=5&QN=CONFIGSYNC.OUT.7_222.orders&SE=12&NO=3&DI=222&DN=7&EN=0&SB=orders&VE=7.2.1",
            kUserLine + kMibLine)},
      {EXCHANGE_GET_NONCE, 1, 1, 0,
       head("MO=5&QN=CONFIGSYNC.OUT.7_222.orders&SE=12&NO=3&DI=222&DN=7&EN=1&SB=orders&VE=7.2.1",
            kUserLine + kMibLine)},
  };
  for (const auto& c : cases) {
    RequestValues v = orders(c.kind);
    v.digest = c.digest;
    v.encryption = c.encryption;
    v.bodyLength = c.bodyLength;
    EXPECT_EQ(buildRequest(v), c.expected) << "kind " << c.kind << " digest " << c.digest << " encryption "
                                           << c.encryption;
    // A response computed for the Authorization line is kept for the next request.
    bool authorized = c.digest == 1 && c.kind != EXCHANGE_GET_NONCE;
    EXPECT_EQ(v.digestResponse, authorized ? kResponse : "") << "kind " << c.kind << " digest " << c.digest;
  }
}

// The pull of a configuration subscription, character for character, and
// the same with the AD text between MO and QN.
TEST(BuildRequest, PullOfConfigurationSubscription) {
  RequestValues v;
  v.kind = EXCHANGE_PULL;
  v.cmd = T("/kvoe/kvoerdb");
  v.inboundQueue = T("CONFIGSYNC.OUT.7_222.orders");
  v.dest = T("127.0.0.1:8080");
  v.session = 12;
  v.message = 3;
  v.deviceId = T("222");
  v.deviceName = T("7");
  EXPECT_EQ(buildRequest(v),
            "POST /kvoe/kvoerdb?MO=2&QN=CONFIGSYNC.OUT.7_222.orders&SE=12&NO=3&DI=222&DN=7&EN=0&VE=7.2.1 HTTP/1.0\r\n"
            "Host: 127.0.0.1:8080\r\n"
            "\r\n");
  v.adText = T("CONFIG");
  EXPECT_EQ(buildRequest(v),
            "POST /kvoe/kvoerdb?MO=2&AD=CONFIG&QN=CONFIGSYNC.OUT.7_222.orders&SE=12&NO=3&DI=222&DN=7&EN=0&VE=7.2.1 "
            "HTTP/1.0\r\n"
            "Host: 127.0.0.1:8080\r\n"
            "\r\n");
}

// A cached response serves every kind but push, which computes the response
// anew and replaces the cache; get nonce neither uses nor changes it.
TEST(BuildRequest, DigestResponseCache) {
  const std::string cached = "Q2FjaGVkUmVzcG9uc2UxMg==";
  const struct {
    ExchangeKind kind;
    std::string sent;  // empty: no Authorization line
    std::string cacheAfter;
  } cases[] = {
      {EXCHANGE_GET_KEY, cached, cached}, {EXCHANGE_PUSH, kResponse, kResponse},
      {EXCHANGE_PULL, cached, cached},    {EXCHANGE_CONFIRM, cached, cached},
      {EXCHANGE_GET_NONCE, "", cached},
  };
  for (const auto& c : cases) {
    RequestValues v = orders(c.kind);
    v.digest = 1;
    v.digestResponse = cached;
    std::string request = buildRequest(v);
    if (c.sent.empty()) {
      EXPECT_EQ(request.find("Authorization:"), std::string::npos) << "kind " << c.kind;
    } else {
      EXPECT_NE(request.find("\", response=\"" + c.sent + "\"\r\n"), std::string::npos) << request;
    }
    EXPECT_EQ(v.digestResponse, c.cacheAfter) << "kind " << c.kind;
  }
}

// After a push, a pull under the same nonce sends the push's response even
// though the user has changed since.
TEST(BuildRequest, PullReusesResponseOfLastPush) {
  RequestValues v = orders(EXCHANGE_PUSH);
  v.digest = 1;
  buildRequest(v);
  v.kind = EXCHANGE_PULL;
  v.entryUser = T("someone else");
  EXPECT_NE(buildRequest(v).find("response=\"" + kResponse + "\""), std::string::npos);
}

// Empty entry credentials fall back to the preferences' user and password,
// in the headers and in the Digest alike.
TEST(BuildRequest, PreferencesCredentialsWhenEntryHasNone) {
  RequestValues v = orders(EXCHANGE_GET_KEY);
  v.digest = 1;
  v.entryUser = {};
  v.entryPassword = {};
  v.prefsUser = T("bob");
  v.prefsPassword = T("hunter2");
#if defined(TELVAR_CE) && TELVAR_CE
  const std::string lines = "User: YgBvAGIA\r\nPassword: aAB1AG4AdABlAHIAMgA=\r\n" + kMibLine +
                            "Authorization: Digest nonce= \"" + kNonce + "\", response=\"rNmAocClPf+2AQCC7ob83g==\"\r\n";
#else
  const std::string lines = "User: Ym9i\r\nPassword: aHVudGVyMg==\r\n" + kMibLine + "Authorization: Digest nonce= \"" +
                            kNonce + "\", response=\"a2m4dc5wtgvWp5RqL2M+Ww==\"\r\n";
#endif
  std::string request = buildRequest(v);
  EXPECT_EQ(request.substr(request.size() - lines.size() - 2), lines + "\r\n");
}

TEST(BuildRequest, EmptyUserGivesEmptyUserLine) {
  RequestValues v = orders(EXCHANGE_PULL);
  v.encryption = 1;
  v.entryUser = {};
  v.prefsUser = {};
  EXPECT_NE(buildRequest(v).find("\r\nUser: \r\nMibEnum: "), std::string::npos);
}

// Query values that would break the request line or the query are
// percent-encoded; everything else goes out unchanged.
TEST(BuildRequest, QueryValuesArePercentEncoded) {
  const struct {
    const tchar* deviceName;
    const char* sent;
  } cases[] = {
      {T("Pocket_PC-2.x~(1)=*"), "Pocket_PC-2.x~(1)=*"},
      {T("my device"), "my%20device"},
      {T("a&NO=9"), "a%26NO=9"},
      {T("#1"), "%231"},
      {T("100%"), "100%25"},
      {T("c++"), "c%2B%2B"},
      {T("why?"), "why%3F"},
      {T("x\r\nHost: evil"), "x%0D%0AHost:%20evil"},
      {T("\t\x7F"), "%09%7F"},
      {T("Ger\xE4t"), "Ger%E4t"},
  };
  for (const auto& c : cases) {
    RequestValues v = orders(EXCHANGE_PULL);
    v.deviceName = c.deviceName;
    EXPECT_NE(buildRequest(v).find(std::string("&DN=") + c.sent + "&EN="), std::string::npos) << c.sent;
  }
  RequestValues v = orders(EXCHANGE_PUSH);
  v.queue = T("Q 1");
  v.deviceId = T("id&x");
  v.digest = 1;
  v.entryId = T("e+1");
  v.adText = T("A#");
  std::string request = buildRequest(v);
  EXPECT_TRUE(request.starts_with("POST /kvoe/kvoerdb?MO=1&AD=A%23&QN=Q%201&SE=12&DI=id%26x&DN=7&EN=0&SB=e%2B1&VE=7.2.1 "))
      << request;
}

// The server path keeps its '/', '%', '&' and '+' but cannot end the request
// line or start a second query; the Host value and the nonce end at their
// first control character.
TEST(BuildRequest, PathAndHeaderValuesCannotBreakTheHead) {
  RequestValues v = orders(EXCHANGE_PULL);
  v.cmd = T("/a b/%7E&+?x#y\r\n");
  v.dest = T("127.0.0.1:8080\r\nX-Injected: 1");
  v.digest = 1;
  v.nonce = "abc\r\nX-Injected: 2";
  std::string request = buildRequest(v);
  EXPECT_TRUE(request.starts_with("POST /a%20b/%7E&+%3Fx%23y%0D%0A?MO=2&")) << request;
  EXPECT_NE(request.find("\r\nHost: 127.0.0.1:8080\r\nUser: "), std::string::npos);
  EXPECT_NE(request.find("Authorization: Digest nonce= \"abc\", response="), std::string::npos);
  EXPECT_EQ(request.find("X-Injected"), std::string::npos);
}

// Numbers go into the head in decimal, negative ones with their sign, the
// most negative in full.
TEST(BuildRequest, NumbersAreDecimal) {
  const struct {
    int value;
    const char* text;
  } cases[] = {{0, "0"}, {7, "7"}, {-1, "-1"}, {32767, "32767"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
  for (const auto& c : cases) {
    RequestValues v = orders(EXCHANGE_PULL);
    v.session = c.value;
    v.message = c.value;
    std::string expected = std::string("&SE=") + c.text + "&NO=" + c.text + "&DI=";
    EXPECT_NE(buildRequest(v).find(expected), std::string::npos) << c.text;
  }
  EXPECT_EQ(text::formatInt<char>(LLONG_MIN), "-9223372036854775808");
  EXPECT_EQ(text::formatInt<char>(LLONG_MAX), "9223372036854775807");
  std::string appended = "x=";
  text::appendInt(appended, -42);
  EXPECT_EQ(appended, "x=-42");
}

// The version goes into the head as major.minor.build; the revision byte is
// never shown. The engine's other texts of the version read the same.
TEST(BuildRequest, VersionIsMajorMinorBuild) {
  const struct {
    int version;
    const char* text;
  } cases[] = {
      {TELVAR_VERSION, "7.2.1"}, {0, "0.0.0"}, {0x0A09630F, "10.9.99"}, {static_cast<int>(0xFFFEFDFCu), "255.254.253"},
  };
  for (const auto& c : cases) {
    RequestValues v = orders(EXCHANGE_PULL);
    v.version = c.version;
    EXPECT_NE(buildRequest(v).find(std::string("&VE=") + c.text + " HTTP/1.0\r\n"), std::string::npos) << c.text;
    EXPECT_EQ(text::versionText(c.version), text::fromNarrow(c.text)) << c.text;
  }
}

// Every value is cut to its field before it goes into the head; a 33-character
// nonce is used whole, a longer one cut to 33 in the header and in the Digest.
TEST(BuildRequest, ValuesAreCutToTheirFields) {
  const text::tstring path = T("/") + text::tstring(150, 'p');
  const text::tstring inboundQueue(100, 'i'), deviceId(40, 'd'), deviceName(40, 'n'), host(60, 'h'), entryId(40, 'e');
  const std::string nonce = "0123456789abcdef0123456789abcdefX" + std::string(10, 'Z');
  RequestValues v = orders(EXCHANGE_PULL);
  v.cmd = path;
  v.inboundQueue = inboundQueue;
  v.deviceId = deviceId;
  v.deviceName = deviceName;
  v.dest = host;
  v.digest = 1;
  v.entryId = entryId;
  v.nonce = nonce;
  std::string request = buildRequest(v);
  EXPECT_NE(request.find("POST /" + std::string(99, 'p') + "?MO=2&QN=" + std::string(80, 'i') + "&SE="),
            std::string::npos);
  EXPECT_NE(request.find("&DI=" + std::string(29, 'd') + "&DN=" + std::string(19, 'n') + "&EN=0&SB=" +
                         std::string(29, 'e') + "&VE="),
            std::string::npos);
  EXPECT_NE(request.find("\r\nHost: " + std::string(50, 'h') + "\r\n"), std::string::npos);
#if defined(TELVAR_CE) && TELVAR_CE
  const std::string response = "7+tUiMVrh9xMODukY8twMw==";
#else
  const std::string response = "iq8ScI4ZoJ/gIA7vI3kdHQ==";
#endif
  EXPECT_NE(request.find("nonce= \"0123456789abcdef0123456789abcdefX\", response=\"" + response + "\""),
            std::string::npos);

  const text::tstring queue(40, 'q');
  RequestValues push = orders(EXCHANGE_PUSH);
  push.queue = queue;
  EXPECT_NE(buildRequest(push).find("&QN=" + std::string(30, 'q') + "&SE="), std::string::npos);
}

#if defined(TELVAR_CE) && TELVAR_CE
// The request line keeps the low byte of each UTF-16 unit of the whole
// value; the user name goes out as its UTF-16LE bytes.
TEST(BuildRequest, CeNarrowsValuesAndSendsUtf16Credentials) {
  RequestValues v = orders(EXCHANGE_PULL);
  v.encryption = 1;
  v.deviceName = u"Ger\u00E4t \u0141\u4E2D";
  v.entryUser = u"J\u00F6rg\u4E2D";
  std::string request = buildRequest(v);
  EXPECT_NE(request.find("&DN=Ger%E4t%20A-&EN="), std::string::npos) << request;
  EXPECT_NE(request.find("\r\nUser: SgD2AHIAZwAtTg==\r\n"), std::string::npos) << request;
}
#else
// Desktop text is sent byte for byte.
TEST(BuildRequest, DesktopSendsBytesAsTheyAre) {
  RequestValues v = orders(EXCHANGE_PULL);
  v.encryption = 1;
  v.entryUser = "J\xF6rg";
  EXPECT_NE(buildRequest(v).find("\r\nUser: SvZyZw==\r\n"), std::string::npos);
}
#endif

}  // namespace
