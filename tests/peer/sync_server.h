// The protocol-level sync server that tests (and the demo server) run on
// loopback, on top of LoopbackPeer: it takes each request apart (request
// line and query keys, headers, body, the body's message tree), checks
// Digest authorization, issues nonces, and answers get-nonce, get-key, push,
// pull and confirm exchanges, from a script where the test gave one and by
// the ordinary rules otherwise. Every request is recorded, decoded, with the
// status it was answered with.
//
// How a request is answered, first rule that applies:
// 1. With credentials set (setCredentials), a request of a Digest
//    subscription (one that carries "SB") other than get-nonce whose
//    Authorization does not hold a nonce this server issued and the response
//    of the credentials under it is answered 401 with a new nonce in
//    "QORV: n=".
// 2. The first scripted action whose match fits the request, consumed.
// 3. By kind: get-nonce: 200 with a new nonce; get-key: 200 with the key
//    (setKey) as body; push: 200 without body; pull: the message the
//    subscription's pull series (setPullMessages) holds under the message
//    number "NO" asks for (the last one for a larger number), else an empty
//    200 reply, except after a push to a database target that serves rows
//    (serveDatabaseRows); confirm: 200 without body, with a new nonce when the
//    subscription uses Digest. Anything else: 400.
// Every reply carries "Content-Length" unless an action says otherwise. A
// fault injected for the request's place in the order of arrival
// (injectFault) is then laid over the reply.
#ifndef TELVAR_TESTS_PEER_SYNC_SERVER_H
#define TELVAR_TESTS_PEER_SYNC_SERVER_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/peer/message_tree.h"
#include "tests/peer/peer.h"
#include "tests/peer/peer_request.h"
#include "tests/peer/server_content.h"
#include "tests/peer/uploaded_rows.h"

// Which requests a scripted action answers; empty fields match anything.
struct PeerMatch {
  int kind = -1;             // ExchangeKind, -1 for any
  std::string path;          // the server path
  std::string subscription;  // PeerRequest::subscription()
};

// How to answer one request.
struct PeerAction {
  int status = 200;
  bool newNonce = false;             // carry a new nonce in "QORV: n="
  std::string body;                  // raw body bytes
  std::optional<PeerNode> message;   // a message, encoded as the body instead
  bool contentLength = true;         // false: no Content-Length header
  std::chrono::milliseconds delay{0};  // a slow server
  bool drop = false;                 // close the connection without answering

  static PeerAction withStatus(int status);      // a reply of this status, no body
  static PeerAction challenge();                 // 401 with a new nonce
  static PeerAction withMessage(PeerNode message);
  static PeerAction dropped();
};

// A fault laid over the reply that one request would get otherwise.
struct PeerFault {
  enum class Kind {
    kDrop,           // close the connection without answering
    kCutInHead,      // close it after the status line and the first four bytes of
                     // the next line, as in "HTTP/1.0 200 OK\r\nCont"
    kCutInBody,      // close it after the head and half of the body (a reply
                     // without body goes out whole)
    kTrickle,        // send the reply one byte at a time, `pause` apart
    kHold,           // send nothing; close once the client has closed
    kReplaceBody,    // send `bytes` as the body instead
    kContentLength,  // send `bytes` as the value of Content-Length
  };
  Kind kind = Kind::kDrop;
  std::string bytes;
  std::chrono::milliseconds pause{0};
};

// The id of the configuration subscription.
extern const char kConfigSubscription[];

class SyncServer {
 public:
  SyncServer();
  SyncServer(const SyncServer&) = delete;
  SyncServer& operator=(const SyncServer&) = delete;

  uint16_t port() const { return peer_.port(); }
  std::string address() const { return peer_.address(); }

  // Turns on the Digest check (rule 1) for this user and password, given as
  // UTF-8; a CE client's response is checked over their UTF-16LE bytes.
  void setCredentials(std::string user, std::string password);
  // The body of get-key replies. Default: 24 bytes "0123456789abcdefghijklmn".
  void setKey(std::string key);
  // The DES or triple-DES key (8, 16 or 24 bytes) of subscriptions that
  // encrypt ("EN" other than 0): their push bodies are decrypted before they
  // are decoded (one that does not decrypt is answered 499) and their pull
  // bodies encrypted; a get-key request travels as it is. Empty (the
  // default): bodies are taken as they are.
  void setBodyKey(std::string key);
  // The messages a subscription's pulls are answered with, message 1 first.
  void setPullMessages(const std::string& subscription, std::vector<PeerNode> messages);
  // Answers the configuration subscription ("configentry") with the
  // configuration over `messages` messages: the reply to its REFRESH or
  // SYNCHRONIZE request.
  void serveConfiguration(const PeerConfiguration& configuration, int messages);
  // Answers the pulls of a file subscription (its id is the file entry's id)
  // with the content, in pieces of at most chunkSize bytes.
  void serveFile(const std::string& fileId, const std::string& content, size_t chunkSize);
  // Serves the rows of the database subscription whose pushes name `target`,
  // one message per entry of `messages`, message 1 first: the pulls that
  // follow a push naming it, up to the next push, are answered from this
  // series (by "NO" as above) whatever their subscription: a REFRESH_RESULT
  // reply after a REFRESH push, a SYNCHRONIZE reply after a SYNCHRONIZE
  // push, text in the push's charset (UTF-16LE for 1014, 8-bit otherwise).
  // (A push names no subscription of its own, only its elements' target.)
  void serveDatabaseRows(const std::string& target, std::vector<std::vector<PeerRowBlock>> messages);
  // Appends an action that answers the first later request it matches.
  void script(PeerMatch match, PeerAction action);
  // Lays the fault over the reply to the request that comes at `exchange`
  // among all requests this server receives (1 first), whatever answers it.
  void injectFault(int exchange, PeerFault fault);
  // Called with every request once it is answered (on the server's thread).
  void setObserver(std::function<void(const PeerRequest&)> observer);

  // The nonces issued so far, oldest first ("nonce1", "nonce2", ...).
  std::vector<std::string> noncesIssued() const;
  // Every request so far, in order. A connection closed without sending
  // anything is no request.
  std::vector<PeerRequest> requests() const;
  // Waits until at least `count` requests were received, at most `limit`;
  // true when they were.
  bool waitForRequests(size_t count, std::chrono::milliseconds limit) const;
  // The row blocks that the pushes of a database subscription carried so
  // far (its target, as its SYNCHRONIZE elements name it), in order of
  // arrival, decoded with the tables' widths (UTF-16 text from a client
  // whose bodies are UTF-16LE).
  std::vector<PeerRowBlock> uploadedRows(const std::string& target, const PeerTableShapes& tables) const;

 private:
  PeerReply answer(const std::string& raw);
  PeerAction choose(const PeerRequest& request);
  // Sets the series of the pulls that follow a push: the rows of the
  // database target it names, or none.
  void noteDatabasePush(const PeerRequest& request);
  PeerDigest checkDigest(const PeerRequest& request) const;
  std::string issueNonce();
  // The reply to send; a non-empty contentLength is sent as the value of
  // Content-Length in place of the body's length.
  std::string render(const PeerAction& action, bool encrypt, const std::string& contentLength);

  mutable std::mutex mutex_;
  mutable std::condition_variable recorded_;
  std::optional<std::pair<std::string, std::string>> credentials_;
  std::string key_ = "0123456789abcdefghijklmn";
  std::string bodyKey_;
  std::map<std::string, std::vector<PeerNode>> pullMessages_;
  std::map<std::string, std::vector<std::vector<PeerRowBlock>>> databaseRows_;
  std::vector<PeerNode> databasePulls_;  // for the pulls after the last push
  std::vector<std::pair<PeerMatch, PeerAction>> script_;
  std::map<int, PeerFault> faults_;
  std::vector<std::string> nonces_;
  std::set<std::string> issued_;
  std::vector<PeerRequest> requests_;
  std::function<void(const PeerRequest&)> observer_;
  LoopbackPeer peer_;  // last: its thread stops before the rest goes
};

// The key a client derives from its password for the encryption type (1:
// 8 bytes, 2: 16 bytes): the start of SHA-1 of the password's bytes and
// 00 00 00 01.
std::string peerPasswordKey(const std::string& password, int type);

// The Digest response a client sends: base64 of the MD5 of user ":"
// password ":" nonce, with user and password as their UTF-8 bytes, or as
// UTF-16LE bytes for charset 1014.
std::string peerDigestResponse(const std::string& user, const std::string& password, const std::string& nonce,
                               int charset);

// Splits "Digest nonce= \"n\", response=\"r\"" into nonce and response;
// false when either is missing.
bool parseAuthorization(const std::string& value, std::string* nonce, std::string* response);

#endif
