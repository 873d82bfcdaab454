// The loopback test peer: see peer.h. One thread accepts and serves
// connections one after the other; an eventfd wakes it when the peer stops.
#include "tests/peer/peer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/net/net.h"

namespace {

// How long the peer waits for a client that has stopped sending.
constexpr std::chrono::milliseconds kIdleLimit{10000};

// The value of the request's Content-length header (any case) within its
// head, or 0.
size_t announcedBodyLength(const std::string& head) {
  // The lowercased copy is used only to find the name. The number is read from the original head
  // at the same offset plus 15, the length of "content-length:"; e.g. "Content-Length: 42" gives
  // 42, and no digits give 0.
  std::string lower(head);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  size_t name = lower.find("content-length:");
  if (name == std::string::npos) return 0;
  return static_cast<size_t>(std::strtoul(head.c_str() + name + 15, nullptr, 10));
}

void sendAll(int socket, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a closed client an error instead of SIGPIPE. An error or a zero-byte send
    // stops the loop and leaves the rest unsent.
    ssize_t n = send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

}  // namespace

LoopbackPeer::LoopbackPeer() {
  // The reply used when there is no responder and the script is empty: an empty 200.
  fallback_.bytes = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";
  listener_ = netListenLoopback(&port_);
  stopEvent_ = eventfd(0, EFD_CLOEXEC);
  // Without the listening socket or the stop event the peer cannot work, so the process aborts.
  if (listener_ < 0 || stopEvent_ < 0) {
    std::perror("LoopbackPeer: cannot listen on 127.0.0.1");
    std::abort();
  }
  // The thread starts last, once every member it reads is set.
  thread_ = std::thread([this] { serve(); });
}

LoopbackPeer::~LoopbackPeer() {
  uint64_t one = 1;
  // Wakes serve() through the eventfd. The join comes before the descriptors are closed, so the
  // thread never polls a closed descriptor.
  if (write(stopEvent_, &one, sizeof one) != sizeof one) std::abort();
  thread_.join();
  netClose(listener_);
  close(stopEvent_);
}

std::string LoopbackPeer::address() const { return "127.0.0.1:" + std::to_string(port_); }

void LoopbackPeer::enqueue(PeerReply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_.push_back(std::move(reply));
}

void LoopbackPeer::enqueue(std::string bytes) {
  PeerReply reply;
  reply.bytes = std::move(bytes);
  enqueue(std::move(reply));
}

void LoopbackPeer::setFallback(PeerReply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  fallback_ = std::move(reply);
}

void LoopbackPeer::setResponder(PeerResponder responder) {
  std::lock_guard<std::mutex> lock(mutex_);
  responder_ = std::move(responder);
}

void LoopbackPeer::setRecording(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  recording_ = on;
}

std::vector<std::string> LoopbackPeer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

bool LoopbackPeer::waitForRequests(size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is checked under the lock and record() notifies after each push; the call
  // returns false if `count` is not reached within `limit`.
  return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

size_t LoopbackPeer::connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

int LoopbackPeer::waitReadable(int socket, std::chrono::milliseconds limit) const {
  // Returns -1 when the stop event is signalled, even if the socket is also readable, 1 when the
  // socket is readable, and 0 on timeout or poll error.
  pollfd entries[2] = {{socket, POLLIN, 0}, {stopEvent_, POLLIN, 0}};
  int ready = poll(entries, 2, static_cast<int>(limit.count()));
  if (ready > 0 && entries[1].revents != 0) return -1;
  return ready > 0 ? 1 : 0;
}

void LoopbackPeer::serve() {
  for (;;) {
    // An idle timeout only loops back, so the peer waits for clients until it is stopped.
    int ready = waitReadable(listener_, kIdleLimit);
    if (ready < 0) return;
    if (ready == 0) continue;
    int connection = netAccept(listener_);
    if (connection < 0) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The connection is counted before any read, so a client that never sends still counts.
      ++connections_;
    }
    // Connections are served one at a time; the next accept waits until this one is closed.
    serveConnection(connection);
    netClose(connection);
  }
}

bool LoopbackPeer::readRequest(int connection, std::string* request) {
  size_t wanted = std::string::npos;  // total length once the head is complete
  char chunk[65536];
  while (wanted == std::string::npos || request->size() < wanted) {
    int ready = waitReadable(connection, kIdleLimit);
    if (ready < 0) return false;
    // A timeout or a closed connection returns true with what was read, so a partial request is
    // still answered and recorded.
    if (ready == 0) return true;
    ssize_t n = recv(connection, chunk, sizeof chunk, 0);
    if (n <= 0) return true;
    request->append(chunk, static_cast<size_t>(n));
    size_t headEnd = request->find("\r\n\r\n");
    if (wanted == std::string::npos && headEnd != std::string::npos) {
      // For example, a 100-byte head with Content-Length 10 gives wanted = 114. Extra bytes that
      // arrive in the same chunk stay in the request.
      wanted = headEnd + 4 + announcedBodyLength(request->substr(0, headEnd));
    }
  }
  return true;
}

PeerReply LoopbackPeer::replyFor(const std::string& request) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (responder_) {
    // The responder is copied and the lock released before the call, so the responder can take its
    // own locks or call this peer's setters without deadlock.
    PeerResponder responder = responder_;
    lock.unlock();
    return responder(request);
  }
  if (script_.empty()) return fallback_;
  PeerReply reply = std::move(script_.front());
  script_.pop_front();
  return reply;
}

size_t LoopbackPeer::record(std::string request) {
  std::lock_guard<std::mutex> lock(mutex_);
  // When not recording, npos is returned, and appendToRecord then ignores that index because it is
  // out of range.
  if (!recording_) return std::string::npos;
  requests_.push_back(std::move(request));
  changed_.notify_all();
  return requests_.size() - 1;
}

void LoopbackPeer::appendToRecord(size_t index, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index < requests_.size()) requests_[index] += bytes;
}

// Sends the bytes one at a time, `pause` apart; stops early when the client
// closes or sends, or the peer stops.
void LoopbackPeer::trickle(int connection, const std::string& bytes, std::chrono::milliseconds pause) const {
  for (char byte : bytes) {
    if (send(connection, &byte, 1, MSG_NOSIGNAL) != 1) return;
    // Stops as soon as the client sends or closes, or the peer stops, because any of these ends
    // the wait early.
    if (waitReadable(connection, pause) != 0) return;
  }
}

void LoopbackPeer::serveConnection(int connection) {
  std::string request;
  if (!readRequest(connection, &request)) return;
  // The reply is chosen before the request is recorded, so a waitForRequests caller sees the
  // request only after the responder has run.
  PeerReply reply = replyFor(request);
  size_t index = record(std::move(request));
  // A dropped reply closes the connection without sending anything.
  if (reply.drop) return;
  if (reply.hold) {
    char chunk[4096];
    // A held reply sends nothing and reads until the client closes, the idle limit passes or the
    // peer stops.
    while (waitReadable(connection, kIdleLimit) == 1 && recv(connection, chunk, sizeof chunk, 0) > 0) {
    }
    return;
  }
  // The delay waits on the stop event alone, so stopping the peer cuts the delay short and nothing
  // is sent.
  if (reply.delay.count() > 0 && waitReadable(stopEvent_, reply.delay) != 0) return;
  // A cutAfter at or beyond the reply's length sends the whole reply.
  std::string bytes = reply.bytes.substr(0, reply.cutAfter);
  if (reply.trickle.count() > 0) {
    trickle(connection, bytes, reply.trickle);
  } else {
    sendAll(connection, bytes);
  }
  // A cut reply skips the half-close and the reading that follow, so the connection closes right
  // after the partial bytes.
  if (bytes.size() < reply.bytes.size()) return;
  // Close our side and read on until the client closes, so the client never
  // meets a reset while it reads the reply.
  shutdown(connection, SHUT_WR);
  std::string late;
  char chunk[4096];
  while (waitReadable(connection, kIdleLimit) == 1) {
    ssize_t n = recv(connection, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    late.append(chunk, static_cast<size_t>(n));
  }
  // Bytes the client sent after its request, such as the agent's closing "\r\n" past the announced
  // length, are added to the recorded request.
  if (!late.empty()) appendToRecord(index, late);
}
