// What the agent sends: the request bytes of a table of calls (each kind and
// direction of parameter, NULL, binary), and which URLs parse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/codepages.h"
#include "pardel/agent_url.h"
#include "tests/pardel/agent_fixture.h"

namespace pardeltest {
namespace {

// One parameter as the case sets it up: its direction flags and its value, where nullopt is an SQL
// NULL.
struct Param {
  int flags;
  std::optional<std::string> value;
};

struct RequestCase {
  const char* what;
  std::vector<Param> params;
  std::vector<AgentParam> sent;  // the DATA elements of "params", in order
};

// The request as the agent must send it, built from the expected tree.
std::string expectedRequest(const std::vector<AgentParam>& sent) {
  // item builds one named data element whose value is a single text child.
  auto item = [](const std::string& name, const std::string& value) {
    return element(TAG_DATA, {{ATTR_NAME, name}}, {textNode(value)});
  };
  // These values must match what the fixture's query carries, because every case compares the
  // whole request byte for byte.
  PeerNode info = element(TAG_DATA_ELEM, {{ATTR_NAME, "info"}},
                          {item("codepage", "2252"), item("command", "CALL"), item("SQL", "CALL PROC1(?,?,?)"),
                           item("dbname", "SAMPLE"), item("user", "tester"), item("password", "s3cret")});
  PeerNode params = element(TAG_DATA_ELEM, {{ATTR_NAME, "params"}});
  for (const AgentParam& param : sent) {
    PeerNode data = element(TAG_DATA, {{ATTR_NAME, param.name}});
    // Only a NULL input has a mark attribute. Its value is the parameter's own 0-based index.
    if (param.mark) data.set(ATTR_MARK, *param.mark);
    // With no value there is no child at all. Binary values become opaque data and everything else
    // becomes text, even an empty string.
    if (param.value) data.children.push_back(param.binary ? opaqueNode(*param.value) : textNode(*param.value));
    params.children.push_back(data);
  }
  // The message element, version "1.0", holds info and then params. This order is part of the
  // bytes compared.
  std::string body = encodeWbxml(element(TAG_ZANT_MESSAGE, {{ATTR_VERSION, "1.0"}}, {info, params}));
  // The header is spelled "Content-length" and counts only the encoded body. The CRLF after the
  // body is not counted, so a 40-byte body gives "Content-length: 40" followed by 42 bytes after
  // the blank line.
  return "POST /servlet/agent HTTP/1.0\r\nContent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body +
         "\r\n";
}

TEST_F(AgentTest, RequestBytesOfEachKindOfParameter) {
  const std::string binary("\x00\x01\xFF\x80zz", 6);
  // Sent names are 0-based indices into the call's parameters, unlike reply names. In "output only
  // is not sent", y is parameter 1 and goes out as "1", while the output at 0 produces no element.
  const RequestCase cases[] = {
      {"no parameters", {}, {}},
      {"input text", {{REMOTE_PARAM_INPUT, "abc"}}, {{"0", {}, "abc", false}}},
      {"input NULL carries its index as mark", {{REMOTE_PARAM_INPUT, std::nullopt}}, {{"0", "0", {}, false}}},
      {"input binary is opaque data", {{REMOTE_PARAM_INPUT | REMOTE_PARAM_BINARY, binary}}, {{"0", {}, binary, true}}},
      {"output only is not sent", {{REMOTE_PARAM_OUTPUT, "x"}, {REMOTE_PARAM_INPUT, "y"}}, {{"1", {}, "y", false}}},
      {"input/output sent by index",
       {{REMOTE_PARAM_INPUT, "a"}, {REMOTE_PARAM_OUTPUT, std::nullopt}, {REMOTE_PARAM_INPUT_OUTPUT, "12"}},
       {{"0", {}, "a", false}, {"2", {}, "12", false}}},
      {"empty text is a text child", {{REMOTE_PARAM_INPUT, ""}}, {{"0", {}, "", false}}},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.what);
    flags_.clear(), values_.clear(), texts_.clear(), binary_.clear(), hasValue_.clear();
    for (const Param& p : c.params) {
      // Binary parameters go through addBinaryParam with the binary flag removed from the flags
      // passed.
      if (p.flags & REMOTE_PARAM_BINARY) {
        addBinaryParam(p.flags & ~REMOTE_PARAM_BINARY, *p.value);
      } else {
        addParam(p.flags, p.value);
      }
    }
    // The server records raw bytes on its own. The loop waits until it holds one more request than
    // before this call, then compares the newest.
    size_t before = server_.rawRequests().size();
    ASSERT_EQ(call(), 0);
    ASSERT_TRUE(server_.waitForRawRequests(before + 1));
    EXPECT_EQ(server_.rawRequests().back(), expectedRequest(c.sent));
    // The parsed view must agree with the byte comparison, down to names, marks and the binary
    // flag.
    EXPECT_EQ(server_.calls().back().params, c.sent);
  }
}

TEST_F(AgentTest, ProtocolWordsGoOutAsTokensAndThePasswordOnlyInItsItem) {
  addParam(REMOTE_PARAM_INPUT, "p");
  ASSERT_EQ(call(), 0);
  std::string body = server_.calls().back().request.body;
  // The info item named "user" is written with the vocabulary's value token.
  EXPECT_NE(body.find(std::string("\x15\x8C", 2)), std::string::npos);
  EXPECT_EQ(server_.calls().back().infoValue("user"), "tester");
  EXPECT_EQ(server_.calls().back().infoValue("password"), "s3cret");
  EXPECT_EQ(server_.calls().back().version, "1.0");
}

TEST_F(AgentTest, InputOutputValueMovesToSavedBeforeTheExchange) {
  addParam(REMOTE_PARAM_INPUT_OUTPUT, "in");
  // Both slots are input/output, but the reply returns only name "1", which is the first slot.
  addParam(REMOTE_PARAM_INPUT_OUTPUT, "kept");
  AgentAnswer answer;
  answer.outputs = {{"1", "out"}};
  server_.enqueue(answer);
  ASSERT_EQ(call(), 0);
  EXPECT_EQ(saved_[0], texts_[0].data());
  EXPECT_EQ(saved_[1], texts_[1].data());
  ASSERT_NE(values_[0], nullptr);
  EXPECT_STREQ(static_cast<const char*>(values_[0]), "out");
  // Both original pointers were moved to saved before the exchange, so the slot the reply skipped
  // is left NULL rather than keeping its input.
  EXPECT_EQ(values_[1], nullptr);  // not returned: NULL
}

TEST_F(AgentTest, LongPathsAndValuesAreSentWhole) {
  // A 601-character path, a 300-character query value and a 100000-character input must each
  // arrive unshortened. The query value arrives as the dbname info item.
  std::string path = "/" + std::string(600, 'p');
  url_ = server_.url(path + "?db=" + std::string(300, 'd'));
  query_.url = url_.data();
  addParam(REMOTE_PARAM_INPUT, std::string(100000, 'v'));
  ASSERT_EQ(call(), 0);
  AgentCall sent = server_.calls().back();
  EXPECT_EQ(sent.request.path, path);
  EXPECT_EQ(sent.infoValue("dbname"), std::string(300, 'd'));
  EXPECT_EQ(sent.params.at(0).value, std::string(100000, 'v'));
}

// When withValue is set, a query without '=' is refused. host, port, path and value are checked
// only when result is 0.
struct UrlCase {
  const char* url;
  bool withValue;
  int result;
  const char* host = "";
  const char* port = "";
  const char* path = "";
  const char* value = "";
};

TEST(AgentUrl, Parsing) {
  // The scheme matches in any case. The value is everything after the first '=', including later
  // '=' and '&'. An empty value is allowed. The port must be all digits and lie within 1..65535.
  const UrlCase cases[] = {
      {"http://10.0.0.1:8080/servlet/agent?db=SAMPLE", true, 0, "10.0.0.1", "8080", "/servlet/agent", "SAMPLE"},
      {"HTTP://10.0.0.1:80/a?x=y", true, 0, "10.0.0.1", "80", "/a", "y"},
      {"http://1.2.3.4:1/p/q?k=v=w&z", true, 0, "1.2.3.4", "1", "/p/q", "v=w&z"},
      {"http://1.2.3.4:65535/?k=", true, 0, "1.2.3.4", "65535", "/", ""},
      {"http://1.2.3.4:80/p?noequals", false, 0, "1.2.3.4", "80", "/p", ""},
      {"http://1.2.3.4:80/p?noequals", true, -1},
      {"http://1.2.3.4/p?k=v", true, -1},       // no port
      {"http://1.2.3.4:80?k=v", true, -1},      // no '/' after the port
      {"http://1.2.3.4:80/p", true, -1},        // no '?'
      {"ftp://1.2.3.4:80/p?k=v", true, -1},
      {"http:/1.2.3.4:80/p?k=v", true, -1},
      {"http://1.2.3.4:0/p?k=v", true, -1},
      {"http://1.2.3.4:65536/p?k=v", true, -1},
      {"http://1.2.3.4:70000/p?k=v", true, -1},  // never cut to 16 bits (4464)
      {"http://1.2.3.4:99999999999999999999/p?k=v", true, -1},
      {"http://1.2.3.4:8o/p?k=v", true, -1},
      {"http://1.2.3.4:/p?k=v", true, -1},
      {"http://1.2.3.4:-80/p?k=v", true, -1},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.url);
    pardel::AgentUrl url;
    ASSERT_EQ(pardel::parseAgentUrl(c.url, c.withValue, &url), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(url.path, c.path);
    EXPECT_EQ(url.value, c.value);
  }
}

TEST_F(AgentTest, UrlThatDoesNotParseSendsNothingAndLeavesTheRecord) {
  addParam(REMOTE_PARAM_INPUT_OUTPUT, "in");
  // The three URLs lack a path, a query and a port in turn. The call returns -1 but leaves
  // returnCode and sqlState as they were and moves nothing. retrieveFile refuses the same URLs,
  // and no connection is made.
  for (std::string bad : {server_.url("?db=x"), server_.url("/p"), std::string("http://127.0.0.1/p?db=x")}) {
    SCOPED_TRACE(bad);
    query_.url = bad.data();
    EXPECT_EQ(call(), -1);
    EXPECT_EQ(query_.returnCode, 0);
    EXPECT_EQ(sqlState(), "00000");
    EXPECT_EQ(saved_[0], nullptr);  // not even moved
    EXPECT_EQ(retrieveFile(bad.c_str(), "f", "local"), -1);
  }
  EXPECT_EQ(server_.connections(), 0u);
}

}  // namespace
}  // namespace pardeltest
