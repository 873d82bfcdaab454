// The fixture of the tests that run telvarGo end to end: a scratch folder as
// the working directory, the loopback sync server with credentials, and a
// session opened there whose preferences point at the server, with a
// listener that records what the run reports.
#ifndef TELVAR_TESTS_SUPPORT_ENGINE_RUN_FIXTURE_H
#define TELVAR_TESTS_SUPPORT_ENGINE_RUN_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "common/telvare.h"
#include "telvare/engine/session.h"
#include "telvare/protocol/transport.h"
#include "tests/engine/engine_test_support.h"
#include "tests/peer/sync_server.h"
#include "tests/support/scratch_folder.h"

// One listener call as the test heard it.
struct Heard {
  int kind;
  int code;
  std::string text;
  bool operator==(const Heard&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Heard& h) {
  return out << "{" << h.kind << ", " << h.code << ", \"" << h.text << "\"}";
}

// A listener that records every call but the cancel polls, and answers
// questions and cancel polls from the test's settings.
struct RecordingListener {
  std::vector<Heard> heard;
  std::vector<std::vector<int>> questionValues;
  int questionAnswer = ANSWER_RETRY;
  int cancelAnswer = 0;
  int cancelAfterPolls = -1;  // answer 1 from this poll on (-1 never)
  int polls = 0;
  std::vector<int> pollWaits;
  SyncSession* session = nullptr;
  std::vector<int> timeouts;  // the connection's time-out at each question or retry poll

  static int call(void* user, int code, const tchar* message, int* values, int kind) {
    auto* self = static_cast<RecordingListener*>(user);
    if (kind == LISTEN_CANCEL_POLL) {
      self->pollWaits.push_back(values[0]);
      if (values[0] != 0 && self->session->connection != nullptr) {
        self->timeouts.push_back(self->session->connection->timeout);
      }
      ++self->polls;
      if (self->cancelAfterPolls >= 0 && self->polls > self->cancelAfterPolls) return 1;
      return self->cancelAnswer;
    }
    self->heard.push_back({kind, code, narrow(message)});
    if (kind == LISTEN_QUESTION) {
      self->questionValues.push_back({values[0], values[1]});
      return self->questionAnswer;
    }
    return 0;
  }

  bool has(const Heard& h) const { return std::find(heard.begin(), heard.end(), h) != heard.end(); }

  // The errors heard: reported by the adapter, the run or the engine.
  std::vector<Heard> errors() const {
    std::vector<Heard> out;
    for (const Heard& h : heard) {
      if (h.kind == LISTEN_ERROR || h.kind == LISTEN_ENGINE_ERROR || h.kind == LISTEN_ADAPTER_ERROR) out.push_back(h);
    }
    return out;
  }
};

class EngineRunTest : public testing::Test {
 protected:
  void SetUp() override {
    session = telvarOpen();
    ASSERT_NE(session, nullptr);
    telvarSetPref(session, PREF_SERVER, T("127.0.0.1"));
    telvarSetPref(session, PREF_PORT, tx(std::to_string(server.port()).c_str()).c_str());
    telvarSetPref(session, PREF_USER, T("alice"));
    telvarSetPref(session, PREF_PASSWORD, T("secret"));
    server.setCredentials("alice", "secret");
    listener.session = session;
  }
  void TearDown() override { telvarClose(session); }

  // One run with the recording listener.
  int go(const tchar* setText = nullptr, int flags = SYNC_RESUME) {
    telvarSetListener(session, RecordingListener::call, &listener);
    return telvarGo(session, setText, flags);
  }

  ScratchFolder folder;
  SyncServer server;
  SyncSession* session = nullptr;
  RecordingListener listener;
};

#endif
