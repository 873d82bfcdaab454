// Arbitrary bytes as a sync server's reply: received through the transport's
// receive step (in chunks the input decides, so the buffer grows and moves)
// and parsed for every exchange kind, with and without digest. Whatever the
// bytes, every offset and length reported must lie within the reply, and
// no reply succeeds before its header has ended. The tick count stands
// still, so the receive's time bound never cuts an input short.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/sys/sys.h"
#include "telvare/protocol/reply.h"
#include "telvare/protocol/transport_steps.h"

namespace {

const uint8_t* input;
size_t inputSize;
size_t inputAt;
size_t chunk;

// Hands the input over `chunk` bytes at a time, then reports the close.
int receiveInput(int, char* buffer, int length, int, unsigned) {
  size_t n = inputSize - inputAt;
  if (n > chunk) n = chunk;
  if (n > static_cast<size_t>(length)) n = static_cast<size_t>(length);
  std::memcpy(buffer, input + inputAt, n);
  inputAt += n;
  return static_cast<int>(n);
}

void require(bool condition) {
  if (!condition) std::abort();
}

bool within(int offset, int length, int size) {
  return offset >= 0 && length >= 0 && offset <= size && length <= size - offset;
}

uint64_t stillTicks() { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  chunk = data[0] == 0 ? 1 : data[0];
  input = data + 1;
  inputSize = size - 1;
  inputAt = 0;

  setTickCountSource(stillTicks);
  int capacity = 16;
  char* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(capacity)));
  int error = 0;
  int received = xptReceiveAll(-1, &buffer, &capacity, 0, 0, &error, receiveInput);
  require(received == static_cast<int>(inputSize) && capacity == received && buffer[received] == '\0');
  require(std::memcmp(buffer, input, inputSize) == 0);

  static const int kKinds[] = {EXCHANGE_GET_KEY, EXCHANGE_PUSH, EXCHANGE_PULL, EXCHANGE_CONFIRM, 4,
                               EXCHANGE_GET_NONCE};
  for (int kind : kKinds) {
    for (char digest = 0; digest <= 1; ++digest) {
      XptReply reply;
      int result = xptParseReply(buffer, received, kind, digest, &reply, &error);
      require((result == 0) == (error == 0));
      if (result == 0) require(std::string_view(buffer, static_cast<size_t>(received)).find("\r\n\r\n") !=
                               std::string_view::npos);
      require(reply.version[XPT_VERSION_CHARS - 1] == '\0');
      require(within(reply.nonceOffset, reply.nonceLength, received));
      if (result == 0 && (kind == EXCHANGE_GET_KEY || kind == EXCHANGE_PULL || kind == EXCHANGE_GET_NONCE)) {
        require(within(reply.headerLength, reply.contentLength, received));
      }
      if (error > XPT_ERROR_HTTP) require(error - XPT_ERROR_HTTP >= 400 && error - XPT_ERROR_HTTP <= 599);
    }
  }
  std::free(buffer);
  return 0;
}
