// Reply messages of the sync server: see server_content.h.
#include "tests/peer/server_content.h"

#include "common/codepages.h"

namespace {

// Each pair becomes PROPERTY with the name as attribute and the value as a text node inside DATA,
// in the order given.
PeerNode propertyMap(const PeerPairs& properties) {
  std::vector<PeerNode> items;
  for (const auto& [name, value] : properties) {
    items.push_back(element(TAG_PROPERTY, {{ATTR_NAME, name}}, {element(TAG_DATA, {}, {textNode(value)})}));
  }
  return element(TAG_PROPERTY_MAP, {}, std::move(items));
}

// DATA_ELEM > STRUCTURED_DATA > PROPERTY_MAP, with the entries of a job as
// further STRUCTURED_DATA children.
PeerNode record(const PeerPairs& properties, const std::vector<PeerPairs>& entries = {}) {
  // The job's own properties come first, then one STRUCTURED_DATA per entry, all inside one outer
  // STRUCTURED_DATA.
  std::vector<PeerNode> parts{propertyMap(properties)};
  for (const PeerPairs& entry : entries) parts.push_back(element(TAG_STRUCTURED_DATA, {}, {propertyMap(entry)}));
  return element(TAG_DATA_ELEM, {}, {element(TAG_STRUCTURED_DATA, {}, std::move(parts))});
}

// Pairs a record with the section name it belongs to, so configurationMessages can group
// consecutive records under one DATA_COL.
struct SectionRecord {
  const char* section;
  PeerNode node;
};

}  // namespace

PeerNode replyMessage(std::vector<PeerNode> children) {
  return element(TAG_ZANT_MESSAGE, {{ATTR_VERSION, "1.0"}}, std::move(children));
}

std::vector<PeerNode> numberSeries(std::vector<PeerNode> messages) {
  // Three messages get message_id "1", "2", "3" and last_message "false", "false", "true"; a
  // single message gets "1" and "true".
  for (size_t i = 0; i < messages.size(); ++i) {
    messages[i].set(ATTR_MESSAGE_ID, std::to_string(i + 1));
    messages[i].set(ATTR_LAST_MESSAGE, i + 1 == messages.size() ? "true" : "false");
  }
  return messages;
}

std::vector<PeerNode> configurationMessages(const PeerConfiguration& configuration, int messages) {
  std::vector<SectionRecord> records;
  // The records are collected in section order (all CONFIG, then MISC, then FILES), which keeps
  // each section's records contiguous so the grouping below can merge them.
  for (const PeerJob& job : configuration.jobs) records.push_back({"CONFIG", record(job.properties, job.entries)});
  for (const PeerPairs& misc : configuration.misc) records.push_back({"MISC", record(misc)});
  for (const PeerPairs& file : configuration.files) records.push_back({"FILES", record(file)});

  // A count of zero or less is treated as one message.
  size_t count = static_cast<size_t>(messages > 0 ? messages : 1);
  // Ceiling division: 5 records over 2 messages gives runs of 3, so message 1 holds records 0 to 2
  // and message 2 holds 3 and 4. With 2 records over 3 messages the run is 1 and the third message
  // has no sections. No records gives a run of 0 and only empty messages.
  size_t run = (records.size() + count - 1) / count;
  std::vector<PeerNode> out;
  for (size_t m = 0; m < count; ++m) {
    std::vector<PeerNode> sections;
    for (size_t i = m * run; i < records.size() && i < (m + 1) * run; ++i) {
      const char* name = records[i].section;
      // The first child of every DATA_COL is the DESCRIPTION carrying the section name, so
      // comparing it decides whether this record joins the open DATA_COL or opens a new one.
      bool sameSection = !sections.empty() && *sections.back().children.front().attribute(ATTR_NAME) == name;
      if (!sameSection) {
        sections.push_back(element(TAG_DATA_COL, {},
                                   {element(TAG_DESCRIPTION, {{ATTR_UPPER_ID, "data"}, {ATTR_NAME, name}})}));
      }
      sections.back().children.push_back(records[i].node);
    }
    out.push_back(replyMessage({element(TAG_REFRESH_RESULT, {}, std::move(sections))}));
  }
  return numberSeries(std::move(out));
}

PeerConfiguration databaseConfiguration(const std::string& jobId, const std::string& entryId,
                                        const std::string& subscription,
                                        const std::vector<PeerTableDefinition>& definitions) {
  PeerConfiguration c;
  // One job whose id, name and signature are all jobId, with a single entry for the database
  // adapter that is named and targeted by the subscription.
  c.jobs.push_back({{{"id", jobId}, {"name", jobId}, {"signature", jobId}},
                    {{{"id", entryId},
                      {"name", subscription},
                      {"signature", "sub"},
                      {"adapter", "libname=fenwar.dll;"},
                      {"target", subscription}}}});
  for (const PeerTableDefinition& d : definitions) {
    PeerPairs misc{{"adapterEntryID", entryId}, {"name", d.name}, {"type", d.type}, {"info", d.createText}};
    // An empty attributes string leaves the "attributes" property out of the record entirely.
    if (!d.attributes.empty()) misc.push_back({"attributes", d.attributes});
    c.misc.push_back(std::move(misc));
  }
  return c;
}

std::vector<PeerNode> databaseRowMessages(uint16_t reply, const std::string& target,
                                          const std::vector<std::vector<PeerRowBlock>>& messages, bool utf16) {
  std::vector<PeerNode> out;
  // Each inner vector becomes one message, and its blocks stay in order inside the reply element.
  for (const std::vector<PeerRowBlock>& blocks : messages) {
    std::vector<PeerNode> children;
    for (const PeerRowBlock& block : blocks) children.push_back(encodeRowBlock(block, utf16));
    out.push_back(replyMessage({element(reply, {{ATTR_TARGET, target}}, std::move(children))}));
  }
  // With no row messages, one message with an empty reply element is still sent, so a pull always
  // gets a series.
  if (out.empty()) out.push_back(replyMessage({element(reply, {{ATTR_TARGET, target}})}));
  return numberSeries(std::move(out));
}

PeerNode errorListMessage(const std::string& code) {
  return replyMessage({element(TAG_ERROR_LIST, {}, {element(TAG_ERROR, {{ATTR_ERROR, code}})})});
}

std::vector<PeerNode> fileDownloadMessages(const std::string& content, size_t chunkSize) {
  std::vector<PeerNode> out;
  // Chunk size 0 means one piece holding the whole content. With 10 bytes and chunk size 4, the
  // pieces are 4, 4 and 2 bytes across three messages.
  size_t step = chunkSize == 0 ? content.size() : chunkSize;
  size_t at = 0;
  // do/while makes sure empty content still yields one message with empty data. For empty content
  // with step 0, `at` stays 0 and the loop ends after one pass.
  do {
    std::string piece = content.substr(at, step);
    at += piece.size();
    PeerNode data = element(TAG_DATA, {}, {opaqueNode(std::move(piece))});
    out.push_back(replyMessage({element(
        TAG_REFRESH_RESULT, {}, {element(TAG_DATA_COL, {}, {element(TAG_DATA_ELEM, {}, {std::move(data)})})})}));
  } while (at < content.size());
  return numberSeries(std::move(out));
}

std::string fileDataOf(const PeerNode& message) {
  const PeerNode* node = message.child(TAG_REFRESH_RESULT);
  if (node != nullptr) node = node->child(TAG_DATA_COL);
  if (node != nullptr) node = node->child(TAG_DATA_ELEM);
  if (node != nullptr) node = node->child(TAG_DATA);
  // It follows REFRESH_RESULT > DATA_COL > DATA_ELEM > DATA and takes the first matching child at
  // each level; anything missing, or a first child that is not opaque, gives "".
  if (node == nullptr || node->children.empty() || node->children.front().kind != PeerNode::kOpaque) return "";
  return node->children.front().data;
}
