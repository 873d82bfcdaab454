// The rows of a database subscription as the sync server sees them: the
// RELATION_DATA_BLOCK elements of a pushed message, each decoded with the
// row-block coding into rows of its table's width, and the blocks the server
// sends back, coded the same way. A block has no row count and no row
// separator, so the server is told each table's width: all columns for
// inserted and updated rows, the key columns for removed ones.
#ifndef TELVAR_TESTS_PEER_UPLOADED_ROWS_H
#define TELVAR_TESTS_PEER_UPLOADED_ROWS_H

#include <cstddef>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/peer/message_tree.h"

struct PeerTableShape {
  size_t columns = 0;
  size_t keys = 0;
};

// By table name, as the blocks name them.
typedef std::map<std::string, PeerTableShape> PeerTableShapes;

// One value: its text as UTF-8, nullopt for NULL.
typedef std::vector<std::optional<std::string>> PeerRow;

struct PeerRowBlock {
  std::string table;  // the block's "name"
  std::string verb;   // "insert", "update" or "remove"
  std::vector<PeerRow> rows;
  // False when the block does not decode into whole rows: a value runs past
  // the end, the rows do not fill it exactly, the table is unknown, or a
  // UTF-16 value has an odd length.
  bool whole = true;
  bool operator==(const PeerRowBlock&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PeerRowBlock& block);

// The blocks of the SYNCHRONIZE elements of a message whose "target" is
// `target`, in order (a pushed message; the server's replies too, where
// REFRESH_RESULT elements count as well). Text values are UTF-16LE when `utf16` (a Windows CE
// client), 8-bit otherwise.
std::vector<PeerRowBlock> decodeRowBlocks(const PeerNode& message, const std::string& target,
                                          const PeerTableShapes& tables, bool utf16);

// The RELATION_DATA_BLOCK element ("name" the table, "verb" the verb) whose
// binary data codes the block's rows, values back to back; text UTF-16LE
// when `utf16` (a Windows CE client), 8-bit otherwise. `whole` is not used.
PeerNode encodeRowBlock(const PeerRowBlock& block, bool utf16);

#endif
