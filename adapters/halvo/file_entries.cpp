// "FILES1" lookups and the status change of the file adapter: see
// file_entries.h.
#include "adapters/halvo/file_entries.h"

#include <cstdint>
#include <memory>

#include "common/corvane.h"

namespace halvo {

namespace {

// One file entry, read from an open "FILES1".
struct FoundEntry {
  RID rid = -1;
  FileEntryRecord record{};
};

std::optional<FoundEntry> findEntry(RecordStore* store, const text::tstring& id) {
  // A store that could not be opened arrives here as null and is treated as no entry.
  if (store == nullptr) return std::nullopt;
  FoundEntry found;
  found.rid = confFindFileEntryByID(store, id.c_str());
  // -1 from the lookup means no record carries this id.
  if (found.rid == -1) return std::nullopt;
  uint8_t bytes[FILE_ENTRY_RECORD_SIZE] = {};
  // A read of zero or fewer bytes counts as not found, so nothing undecoded reaches the caller.
  if (confGetAt(store, bytes, FILE_ENTRY_RECORD_SIZE, found.rid) <= 0) return std::nullopt;
  decodeFileEntryRecord(bytes, found.record);
  return found;
}

}  // namespace

std::optional<text::tstring> findFileEntryTarget(const text::tstring& id) {
  // StoreHandle owns the store for this call only, so it is opened again on each lookup.
  StoreHandle store(confOpenDB(FILES_STORE_NAME));
  std::optional<FoundEntry> found = findEntry(store.get(), id);
  if (!found) return std::nullopt;
  return text::tstring(found->record.target);
}

MarkResult markEntryDone(const text::tstring& id) {
  StoreHandle store(confOpenDB(FILES_STORE_NAME));
  std::optional<FoundEntry> found = findEntry(store.get(), id);
  if (!found) return MarkResult::kNotFound;
  // Only the status changes; the rest of the decoded record is encoded back as read, at the same
  // RID.
  found->record.status = 'O';
  uint8_t bytes[FILE_ENTRY_RECORD_SIZE] = {};
  encodeFileEntryRecord(found->record, bytes);
  // Any nonzero result from confUpdateAt counts as a failed write, and the entry keeps its old
  // status.
  if (confUpdateAt(store.get(), bytes, FILE_ENTRY_RECORD_SIZE, found->rid) != 0) return MarkResult::kWriteFailed;
  return MarkResult::kDone;
}

}  // namespace halvo
