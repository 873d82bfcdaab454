// Row blocks decoded and coded by the sync server: see uploaded_rows.h.
#include "tests/peer/uploaded_rows.h"

#include "adapters/rowblock/row_block.h"
#include "common/codepages.h"
#include "common/text.h"

namespace {

// Turns a value's bytes into UTF-8 text. 8-bit values are copied byte for byte. UTF-16 values go
// through textFromValue, and a failure there gives nullopt, which the caller turns into a block
// that is not whole.
std::optional<std::string> valueText(std::span<const uint8_t> bytes, bool utf16) {
  if (!utf16) return std::string(bytes.begin(), bytes.end());
  std::optional<std::u16string> text = rowblock::textFromValue<char16_t>(bytes);
  if (!text) return std::nullopt;
  return text::utf16ToUtf8(*text);
}

// Values are read width at a time, since the data carries no row separator. For a table of 5
// columns and 2 keys, 10 values in an "update" block make two rows of 5, and 4 values in a
// "remove" block make two rows of 2.
PeerRowBlock decodeBlock(const PeerNode& node, const PeerTableShapes& tables, bool utf16) {
  PeerRowBlock block;
  if (const std::string* name = node.attribute(ATTR_NAME)) block.table = *name;
  if (const std::string* verb = node.attribute(ATTR_VERB)) block.verb = *verb;
  auto shape = tables.find(block.table);
  size_t width = shape == tables.end() ? 0 : block.verb == "remove" ? shape->second.keys : shape->second.columns;
  // An unknown table, or a width of 0, leaves rows empty and the data unread.
  if (width == 0) {
    block.whole = false;
    return block;
  }
  std::string bytes;
  for (const PeerNode& child : node.children) {
    // All opaque children are joined in order, so the data may arrive split over several of them.
    if (child.kind == PeerNode::kOpaque) bytes += child.data;
  }
  rowblock::Reader reader({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  while (block.whole && !reader.atEnd()) {
    PeerRow row;
    for (size_t i = 0; i < width && block.whole; ++i) {
      rowblock::Value value = reader.next();
      if (value.kind == rowblock::Value::Kind::Null) {
        row.push_back(std::nullopt);
        continue;
      }
      std::optional<std::string> text;
      if (value.kind == rowblock::Value::Kind::Bytes) text = valueText(value.bytes, utf16);
      // A value of any kind other than Null or Bytes leaves text empty, so whole turns false and
      // both loops stop after this value.
      block.whole = text.has_value();
      row.push_back(std::move(text));
    }
    // A row cut short is dropped: rows holds only the whole rows read before the failure.
    if (block.whole) block.rows.push_back(std::move(row));
  }
  return block;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const PeerRowBlock& block) {
  out << "{" << block.table << " " << block.verb << (block.whole ? "" : " (not whole)");
  for (const PeerRow& row : block.rows) {
    out << " [";
    for (size_t i = 0; i < row.size(); ++i) out << (i ? "," : "") << (row[i] ? *row[i] : "NULL");
    out << "]";
  }
  return out << "}";
}

// Only direct element children tagged SYNCHRONIZE or REFRESH_RESULT whose target equals `target`
// exactly are searched, one level deep. Each block is decoded on its own, so one that is not whole
// does not stop the rest.
std::vector<PeerRowBlock> decodeRowBlocks(const PeerNode& message, const std::string& target,
                                          const PeerTableShapes& tables, bool utf16) {
  std::vector<PeerRowBlock> out;
  for (const PeerNode& sync : message.children) {
    bool holdsBlocks = sync.tag == TAG_SYNCHRONIZE || sync.tag == TAG_REFRESH_RESULT;
    if (sync.kind != PeerNode::kElement || !holdsBlocks) continue;
    if (const std::string* value = sync.attribute(ATTR_TARGET); value == nullptr || *value != target) continue;
    for (const PeerNode& node : sync.children) {
      if (node.kind == PeerNode::kElement && node.tag == TAG_RELATION_DATA_BLOCK) {
        out.push_back(decodeBlock(node, tables, utf16));
      }
    }
  }
  return out;
}

// Values are written back to back, each non-null one as Varchar text, with no count or row
// boundary, so reading them back needs the table's width.
PeerNode encodeRowBlock(const PeerRowBlock& block, bool utf16) {
  rowblock::Block bytes;
  for (const PeerRow& row : block.rows) {
    for (const std::optional<std::string>& value : row) {
      if (!value) {
        rowblock::appendNull(bytes);
      } else if (utf16) {
        rowblock::appendText<char16_t>(bytes, rowblock::SqlType::Varchar, text::utf8ToUtf16(*value));
      } else {
        rowblock::appendText<char>(bytes, rowblock::SqlType::Varchar, *value);
      }
    }
  }
  return element(TAG_RELATION_DATA_BLOCK, {{ATTR_NAME, block.table}, {ATTR_VERB, block.verb}},
                 {opaqueNode(std::string(bytes.begin(), bytes.end()))});
}
