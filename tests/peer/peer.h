// A scriptable sync server on loopback for tests: it listens on 127.0.0.1 on
// a port the system chooses, serves one connection at a time on a thread of
// its own, records each request byte for byte and answers it with a scripted
// raw reply. A reply can be slow (a delay before it is sent), dropped (the
// connection closed without an answer), cut (closed after its first bytes),
// trickled (one byte at a time) or held (nothing sent until the client
// closes).
//
// A request is read up to the end of its head ("\r\n\r\n") and the body that
// its Content-length header announces (or until the client stops sending).
// After the answer the peer closes its side and reads on until the client
// closes, so that the client always sees the whole reply and then the end of
// the stream; bytes that arrive then are added to the request's record.
//
// By default the replies of the script are used in order, one per request;
// when the script is used up, the fallback reply answers. A responder
// replaces the script with code that computes each reply from its request
// (the place where a protocol-level server plugs in).
#ifndef TELVAR_TESTS_PEER_PEER_H
#define TELVAR_TESTS_PEER_PEER_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct PeerReply {
  std::string bytes;                   // sent exactly as they stand
  std::chrono::milliseconds delay{0};  // a slow server: wait this long before answering
  bool drop = false;                   // close the connection at once, without answering
  size_t cutAfter = std::string::npos;  // send only this many bytes, then close
  std::chrono::milliseconds trickle{0};  // send one byte at a time, this long apart
  bool hold = false;                   // send nothing; close once the client has closed
};

typedef std::function<PeerReply(const std::string& request)> PeerResponder;

class LoopbackPeer {
 public:
  // Starts listening and serving. REQUIRES: loopback networking works (the
  // constructor aborts the test program otherwise).
  LoopbackPeer();
  // Stops serving (a slow reply in progress is cut short) and closes.
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  uint16_t port() const { return port_; }
  // "127.0.0.1:" and the port.
  std::string address() const;

  // Appends a reply to the script.
  void enqueue(PeerReply reply);
  // Shorthand: appends a reply of these bytes.
  void enqueue(std::string bytes);
  // The answer once the script is used up. Default: an empty 200 reply with
  // "Content-Length: 0".
  void setFallback(PeerReply reply);
  // Computes every reply from its request instead of the script.
  void setResponder(PeerResponder responder);
  // Whether requests are kept (default true); benchmarks turn it off.
  void setRecording(bool on);

  // The requests received so far, byte for byte, in order.
  std::vector<std::string> requests() const;
  // Waits until at least `count` requests have been received, at most
  // `limit`; true when they have.
  bool waitForRequests(size_t count, std::chrono::milliseconds limit) const;
  // Number of connections accepted so far.
  size_t connections() const;

 private:
  void serve();
  void serveConnection(int connection);
  // Reads one request; false when the peer is stopping.
  bool readRequest(int connection, std::string* request);
  PeerReply replyFor(const std::string& request);
  void trickle(int connection, const std::string& bytes, std::chrono::milliseconds pause) const;
  // Waits until the socket is readable or the peer stops, at most `limit`:
  // 1 readable, 0 timed out, -1 stopping.
  int waitReadable(int socket, std::chrono::milliseconds limit) const;
  size_t record(std::string request);
  void appendToRecord(size_t index, const std::string& bytes);

  int listener_ = -1;
  int stopEvent_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<PeerReply> script_;
  PeerReply fallback_;
  PeerResponder responder_;
  bool recording_ = true;
  std::vector<std::string> requests_;
  size_t connections_ = 0;
};

#endif
