// Arbitrary bytes as a request to the sync server (the demo server takes
// them from a socket): taken apart with its body decoded, the Authorization
// value split, and the decoded message written out and read back again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/peer/message_tree.h"
#include "tests/peer/peer_request.h"
#include "tests/peer/sync_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string raw(reinterpret_cast<const char*>(data), size);
  PeerRequest request;
  if (!parseRequest(raw, &request)) return 0;
  std::string nonce, response;
  parseAuthorization(request.header("Authorization"), &nonce, &response);
  request.subscription();
  if (const PeerNode* message = request.message()) decodeWbxml(encodeWbxml(*message));
  return 0;
}
