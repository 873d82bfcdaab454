// The agent's one HTTP/1.0 exchange (doXpt): start the socket library,
// connect, send "POST <path> HTTP/1.0" with a Content-length and the body,
// receive the whole reply until the server closes, and find its status and
// content. Built on the socket steps and reply head of platform/net/http.
#ifndef TELVAR_PARDEL_AGENT_EXCHANGE_H
#define TELVAR_PARDEL_AGENT_EXCHANGE_H

#include <cstdlib>
#include <string_view>

#include "pardel/agent_url.h"

namespace pardel {

// The largest reply the agent takes; a longer one fails with 609.
constexpr int kMaximumReplyBytes = 64 << 20;

// The receive buffer of one exchange: a malloc'd block that the receive
// grows, released when it goes.
class ReceiveBuffer {
 public:
  // Takes a first block of `size` bytes; on failure the block is empty and
  // the receive allocates its own.
  explicit ReceiveBuffer(int size);
  ~ReceiveBuffer() { std::free(bytes_); }
  ReceiveBuffer(const ReceiveBuffer&) = delete;
  ReceiveBuffer& operator=(const ReceiveBuffer&) = delete;

  char** bytes() { return &bytes_; }
  int* size() { return &size_; }

 private:
  char* bytes_ = nullptr;
  int size_ = 0;
};

// What a finished exchange found in its reply.
struct ExchangeReply {
  int status = 0;          // the HTTP status
  std::string_view content;  // the Content-Length bytes after the header, in the receive buffer
};

// Runs one exchange with the host and port of the URL, posting `body` to its
// path. Every wait lasts 30 seconds (in getTicksPerSecond units), sends and
// receives are tried 3 more times. Returns 0 with *reply filled, or: -1 when
// the socket library does not start, the connect fails or the request cannot
// be built; XPT_ERROR_SEND (602); XPT_ERROR_RECEIVE (603: receive failures,
// nothing received, a malformed status line); XPT_ERROR_NO_MEMORY (609: the
// reply needs more than kMaximumReplyBytes or memory ran out);
// XPT_ERROR_NO_CONTENT_LENGTH (612); XPT_ERROR_SHORT_REPLY (611: a
// Content-Length that is not plain digits or does not fit, or fewer bytes
// than it says). The status itself is not judged. Never throws.
int doXpt(const AgentUrl& url, std::string_view body, ReceiveBuffer& buffer, ExchangeReply* reply);

}  // namespace pardel

#endif
