// What the agent reads back: output parameters, the server's error code, and
// the replies and exchanges that fail the call.
#include <gtest/gtest.h>

#include <string>

#include "common/codepages.h"
#include "platform/net/net.h"
#include "tests/pardel/agent_fixture.h"

namespace pardeltest {
namespace {

// Three slots: an input, a text output and a binary output. Only the slots named "2" and "3" are
// given values; every other name in the list is rejected, so input slot 1 keeps its own text.
TEST_F(AgentTest, OutputParametersFillTheirSlots) {
  addParam(REMOTE_PARAM_INPUT, "a");
  addParam(REMOTE_PARAM_OUTPUT, std::nullopt);
  addParam(REMOTE_PARAM_OUTPUT | REMOTE_PARAM_BINARY, std::nullopt);
  AgentAnswer answer;
  // Names count from 1; names outside 1..3 or not numbers are skipped, and a
  // name given twice, in one element or two, keeps the later value (the first
  // is released: the leak check would see it).
  answer.outputs = {{"2", "first"}, {"2", "second"}, {"0", "x"}, {"4", "x"}, {"-1", "x"},
                    {"4294967298", "x"}, {"1x", "x"}, {"", "x"}};
  // The expected bytes are built with an explicit length of 3, so the zero bytes on either side of
  // 0xFF are part of the value and are compared too.
  answer.binaryOutputs = {{"3", std::string("\x00\xFF\x00", 3)}};
  // A second "Params" element names parameter 3 again.
  PeerNode message = agentReplyMessage(answer);
  AgentAnswer again;
  again.binaryOutputs = {{"3", std::string("\x00\xFF\x00", 3)}};
  // The second reply's last child is appended after the first message's children, so one message
  // carries two elements that both name parameter 3.
  message.children.push_back(agentReplyMessage(again).children.back());
  // The hand-built message is encoded into body and sent as the reply.
  answer.body = encodeWbxml(message);
  server_.enqueue(answer);
  ASSERT_EQ(call(), 0);
  // An input slot is not touched by the reply: it still points at the fixture's own text buffer.
  EXPECT_EQ(values_[0], texts_[0].data());
  ASSERT_NE(values_[1], nullptr);
  EXPECT_STREQ(static_cast<const char*>(values_[1]), "second");
  ASSERT_NE(values_[2], nullptr);
  EXPECT_EQ(binaryText(values_[2]), std::string("\x00\xFF\x00", 3));
  // A reply that carries outputs and no sets succeeds with zero result sets.
  EXPECT_EQ(query_.returnCode, 0);
  EXPECT_EQ(query_.resultSetCount, 0);
}

TEST_F(AgentTest, ServerErrorCodeGoesToSqlState) {
  struct Case {
    const char* code;
    const char* sqlState;
  };
  for (Case c : {Case{"42704", "42704"}, Case{"5800412", "58004"}, Case{"S1", "S1"}}) {
    SCOPED_TRACE(c.code);
    // Both fields are filled with values the call would never write, so the checks below prove
    // each one was overwritten, including the trailing bytes of sqlState.
    std::memcpy(query_.sqlState, "zzzzz", 6);
    query_.returnCode = 7;
    AgentAnswer answer;
    answer.errorCode = c.code;
    server_.enqueue(answer);
    // A server error code does not fail the call itself: it returns 0, and the error shows only in
    // returnCode -1 and the SQL state.
    EXPECT_EQ(call(), 0);
    EXPECT_EQ(query_.returnCode, -1);
    EXPECT_EQ(sqlState(), c.sqlState);
    EXPECT_EQ(std::string(query_.sqlState, 6), std::string(c.sqlState) + std::string(6 - strlen(c.sqlState), '\0'));
  }
}

// Status 500 with a WBXML body still has its outputs read. The HTML error page in FailedExchanges
// is refused because of its body, not its status.
TEST_F(AgentTest, StatusIsNotJudgedForAWbxmlReply) {
  addParam(REMOTE_PARAM_OUTPUT, std::nullopt);
  AgentAnswer answer;
  answer.status = 500;
  answer.outputs = {{"1", "read"}};
  server_.enqueue(answer);
  ASSERT_EQ(call(), 0);
  EXPECT_STREQ(static_cast<const char*>(values_[0]), "read");
  EXPECT_EQ(query_.returnCode, 0);
}

TEST_F(AgentTest, ReplyWithoutMessageChangesOnlyTheSetCount) {
  query_.resultSetCount = 5;
  AgentAnswer answer;
  // The body is a lone "Params" data element with no message around it. It is accepted, and the
  // only effect is that the preset count of 5 drops to 0.
  answer.body = encodeWbxml(element(TAG_DATA, {{ATTR_NAME, "Params"}}));
  server_.enqueue(answer);
  EXPECT_EQ(call(), 0);
  EXPECT_EQ(query_.resultSetCount, 0);
  EXPECT_EQ(query_.returnCode, 0);
}

// Every one of these is a failed exchange: -1, returnCode -1, "08S01".
TEST_F(AgentTest, FailedExchanges) {
  struct Case {
    const char* what;
    AgentAnswer answer;
    int resultSetCount = 3;  // a reply that was read is a reply of no sets
  };
  // Each case starts from an answer that would succeed, with one output, and applies a single
  // change. That one change is then what makes the exchange fail.
  auto with = [](auto change) {
    AgentAnswer answer;
    answer.outputs = {{"1", "x"}};
    change(answer);
    return answer;
  };
  const Case cases[] = {
      {"HTML error page", with([](AgentAnswer& a) { a.status = 500, a.body = "<html><body>Error</body></html>"; })},
      {"empty body", with([](AgentAnswer& a) { a.body = ""; })},
      {"no Content-Length", with([](AgentAnswer& a) { a.omitContentLength = true; })},
      {"Content-Length 2^31", with([](AgentAnswer& a) { a.contentLength = "2147483648"; })},
      {"Content-Length 2^32+10", with([](AgentAnswer& a) { a.contentLength = "4294967306"; })},
      {"Content-Length of twenty digits", with([](AgentAnswer& a) { a.contentLength = "18446744073709551626"; })},
      {"Content-Length past the body", with([](AgentAnswer& a) { a.contentLength = "100000"; })},
      {"Content-Length with a sign", with([](AgentAnswer& a) { a.contentLength = "-5"; })},
      {"dropped", with([](AgentAnswer& a) { a.shape.drop = true; })},
      {"cut in the header", with([](AgentAnswer& a) { a.shape.cutAfter = 20; })},
      {"bad status line", with([](AgentAnswer& a) { a.body = "x"; a.shape.cutAfter = 8; })},
      {"WBXML document cut in its body", with([](AgentAnswer& a) {
         std::string whole = encodeWbxml(agentReplyMessage(a));
         // The last two bytes of the encoded message are cut off. The reply was read, so unlike
         // the other cases the set count is cleared to 0 rather than kept at 3.
         a.body = whole.substr(0, whole.size() - 2);
       }),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The slots are cleared for each case, so index 0 is always the single input/output parameter
    // added next.
    flags_.clear(), values_.clear(), texts_.clear(), binary_.clear(), hasValue_.clear();
    addParam(REMOTE_PARAM_INPUT_OUTPUT, "in");
    query_.returnCode = 0;
    query_.resultSetCount = 3;
    server_.enqueue(c.answer);
    EXPECT_EQ(call(), -1);
    EXPECT_EQ(query_.returnCode, -1);
    EXPECT_EQ(sqlState(), "08S01");
    EXPECT_EQ(values_[0], nullptr);  // moved to saved, nothing read back
    // The original pointer was moved to the saved slot before the exchange, and it stays there
    // even though the exchange failed.
    EXPECT_EQ(saved_[0], texts_[0].data());
    EXPECT_EQ(query_.resultSetCount, c.resultSetCount);
  }
}

TEST_F(AgentTest, SocketLibraryThatDoesNotStartFailsTheCall) {
  // The socket library is made to fail its start-up. The call fails as a connection error before
  // any connection reaches the server.
  netSetStartupFailure(true);
  EXPECT_EQ(call(), -1);
  EXPECT_EQ(query_.returnCode, -1);
  EXPECT_EQ(sqlState(), "08S01");
  EXPECT_EQ(server_.connections(), 0u);
}

TEST_F(AgentTest, ConnectFailures) {
  uint16_t closedPort = 0;
  // netListenLoopback binds a free loopback port and reports it through closedPort. Closing it at
  // once leaves a known port that refuses connections.
  int listener = netListenLoopback(&closedPort);
  netClose(listener);  // nobody listens there now
  // The second URL points at the live server but names it "localhost". It must still fail, which
  // the zero connection count confirms.
  for (std::string url : {"http://127.0.0.1:" + std::to_string(closedPort) + "/p?db=x",
                          "http://localhost:" + std::to_string(server_.port()) + "/p?db=x"}) {
    SCOPED_TRACE(url);
    query_.url = url.data();
    query_.returnCode = 0;
    EXPECT_EQ(call(), -1);
    EXPECT_EQ(query_.returnCode, -1);
    EXPECT_EQ(sqlState(), "08S01");
  }
  EXPECT_EQ(server_.connections(), 0u);  // a host name is not resolved
}

}  // namespace
}  // namespace pardeltest
