// What the sync server sends: reply messages built from a test's scenario.
//
// A configuration (jobs with their adapter entries, misc records, file
// entries, each as property name and value pairs) goes out as the sections
// "CONFIG", "MISC" and "FILES" of REFRESH_RESULT elements, spread over one or
// several messages. A file goes out as the opaque data of DATA elements,
// over one or several messages. Every series numbers its messages from 1 in
// "message_id" and marks the last one with "last_message" "true" (the others
// "false"). A database subscription's rows go out as RELATION_DATA_BLOCK
// elements of REFRESH_RESULT or SYNCHRONIZE replies.
#ifndef TELVAR_TESTS_PEER_SERVER_CONTENT_H
#define TELVAR_TESTS_PEER_SERVER_CONTENT_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/peer/message_tree.h"
#include "tests/peer/peer_request.h"
#include "tests/peer/uploaded_rows.h"

// A subscription set and its subscriptions: property name and value pairs
// ("id", "name", "signature", "mode"; the entries' "id", "adapter",
// "target", "comm", ...). Values are sent as they stand, too long or not.
struct PeerJob {
  PeerPairs properties;
  std::vector<PeerPairs> entries;
};

struct PeerConfiguration {
  std::vector<PeerJob> jobs;
  std::vector<PeerPairs> misc;   // "adapterEntryID", "name", "type", "attributes", "info"
  std::vector<PeerPairs> files;  // "id", "jobID", "source", "target", "timestamp", "subscription", ...
};

// A table or an index of a database subscription: its misc record's name,
// type ("table" or "index"), create text and attributes ("1": a read-only
// table; empty: not sent).
struct PeerTableDefinition {
  std::string name;
  std::string type;
  std::string createText;
  std::string attributes;
};

// A configuration of one subscription set `jobId` with one database
// subscription `entryId`, whose plug-in is the database adapter
// ("fenwar.dll"), named and targeted `subscription`, and a misc record per
// definition, in order.
PeerConfiguration databaseConfiguration(const std::string& jobId, const std::string& entryId,
                                        const std::string& subscription,
                                        const std::vector<PeerTableDefinition>& definitions);

// A reply message: ZANT_MESSAGE with version "1.0" and these children.
PeerNode replyMessage(std::vector<PeerNode> children);

// Numbers the messages 1, 2, ... in "message_id" and sets "last_message":
// "true" on the last, "false" on the others.
std::vector<PeerNode> numberSeries(std::vector<PeerNode> messages);

// The configuration over `messages` messages (at least 1): the records in
// the order jobs, misc records, file entries, cut into runs of equal length
// (the last one shorter); a message holds one DATA_COL per section of its
// run, in that order.
std::vector<PeerNode> configurationMessages(const PeerConfiguration& configuration, int messages);

// The rows of a database subscription over one message per entry of
// `messages` (one empty message when there are none): each a `reply`
// element (REFRESH_RESULT or SYNCHRONIZE) with "target" `target`, holding
// the entry's blocks in order, text UTF-16LE when `utf16`, 8-bit otherwise.
std::vector<PeerNode> databaseRowMessages(uint16_t reply, const std::string& target,
                                          const std::vector<std::vector<PeerRowBlock>>& messages, bool utf16);

// One message with an ERROR_LIST holding one ERROR whose "error" is the code.
PeerNode errorListMessage(const std::string& code);

// The content in pieces of at most chunkSize bytes (one message when
// chunkSize is 0 or the content fits; an empty content gives one message
// with empty data).
std::vector<PeerNode> fileDownloadMessages(const std::string& content, size_t chunkSize);

// The opaque data of a file download message, "" when it has none.
std::string fileDataOf(const PeerNode& message);

#endif
