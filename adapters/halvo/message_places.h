// Where the last message applied to each target file lies in that file, kept
// in the positions file (kPositionsFileName, "~HALVOPOS", in the data
// folder; see target_path.h), so that a message
// applied a second time (the engine pulls it again when it was stopped after
// the file adapter wrote it but before it saved its resume point) is written
// over itself instead of after itself.
//
// The file is a row of 512-byte slots, one per target path ever written, in
// the order first written; a slot is rewritten in place with one write at a
// 512-byte boundary and pushed to storage before the call returns, so it is
// either the old place or the new one. Slot layout (little-endian):
//   0   int32   message number
//   4   uint32  zero
//   8   uint64  offset where the message's data begins
//   16  uint64  offset where it ends
//   24  488     the target path as the system writes it, UTF-8, zero-filled
// No target can name the file: buildTargetPath refuses its name.
#ifndef TELVAR_HALVO_MESSAGE_PLACES_H
#define TELVAR_HALVO_MESSAGE_PLACES_H

#include <cstdint>
#include <optional>

#include "common/text.h"

namespace halvo {

struct MessagePlace {
  int32_t message = 0;  // the message_id of the last message applied
  uint64_t start = 0;   // its data: [start, end) of the target file
  uint64_t end = 0;
};

// The place saved for the target path; nothing when there is none or the
// positions file cannot be read.
std::optional<MessagePlace> findMessagePlace(const text::tstring& targetPath);

// Saves the place for the target path, on storage before it returns. False
// when it cannot be written.
bool saveMessagePlace(const text::tstring& targetPath, const MessagePlace& place);

}  // namespace halvo

#endif
