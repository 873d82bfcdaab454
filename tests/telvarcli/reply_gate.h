// Holds a sync server's reply to the first request it gets until the test
// lets it go, so that a client is known to be in the middle of a run (its
// session open, its request sent, its reply awaited) for as long as the test
// needs, without guessing a time. Installed as the server's observer, which
// the server calls before it sends a reply, under its lock: while a reply
// is held, the server's own calls (requests(), waitForRequests()) wait too.
#ifndef TELVAR_TESTS_TELVARCLI_REPLY_GATE_H
#define TELVAR_TESTS_TELVARCLI_REPLY_GATE_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "tests/peer/sync_server.h"

class ReplyGate {
 public:
  // Holds the server's first reply; `whileHeld`, when given, runs on the
  // server's thread while it is held (the test's own thread may be busy
  // inside a client then).
  explicit ReplyGate(SyncServer& server, std::function<void()> whileHeld = nullptr) : whileHeld_(std::move(whileHeld)) {
    server.setObserver([this](const PeerRequest&) { hold(); });
  }
  // Lets the reply go. REQUIRES: the gate outlives the server's thread, or
  // is released before the server goes.
  ~ReplyGate() { release(); }
  ReplyGate(const ReplyGate&) = delete;
  ReplyGate& operator=(const ReplyGate&) = delete;

  // Waits until a request is held, at most `limit`; true when one is.
  bool waitUntilHeld(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return held_; });
  }

  // Sends the held reply and every later one at once.
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  void hold() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (open_ || held_) return;
    held_ = true;
    changed_.notify_all();
    if (whileHeld_) {
      lock.unlock();
      whileHeld_();
      return;
    }
    changed_.wait(lock, [this] { return open_; });
  }

  std::function<void()> whileHeld_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool open_ = false;
};

#endif
