// The section merge: see config_merge.h.
#include "corvane/config_merge.h"

#include <optional>

#include "common/codepages.h"
#include "common/sync_mode.h"
#include "corvane/config_properties.h"
#include "corvane/config_records.h"
#include "corvane/config_sweep.h"
#include "corvane/reply_tree.h"

namespace corvane {
namespace {

using text::tstring_view;

tstring_view view(const tchar* field) { return tstring_view(field); }

std::optional<Section> sectionNamed(tstring_view name) {
  if (text::equalsNoCaseAscii(name, tstring_view(T("CONFIG")))) return Section::kConfig;
  if (text::equalsNoCaseAscii(name, tstring_view(T("MISC")))) return Section::kMisc;
  if (text::equalsNoCaseAscii(name, tstring_view(T("FILES")))) return Section::kFiles;
  return std::nullopt;
}

// The first job of "CONFIG1" whose id is `id`, read into `stored`; -1.
RID findJob(ConfigSyncState& state, tstring_view id, JobRecord& stored) {
  for (RID rid : listJobs(state.config.get())) {
    if (readRecord(state, state.config.get(), rid, stored) && view(stored.id) == id) return rid;
  }
  return -1;
}

// The first adapter entry of the job whose id is `id`, read into `stored`;
// -1.
RID findAdapterEntry(ConfigSyncState& state, RID job, tstring_view id, AdapterEntryRecord& stored) {
  for (RID rid : listAdapterEntries(state.config.get(), job)) {
    if (readRecord(state, state.config.get(), rid, stored) && view(stored.id) == id) return rid;
  }
  return -1;
}

// The first misc record with the same adapterEntryID and name, read into
// `stored`; -1.
RID findMisc(ConfigSyncState& state, const MiscRecord& wanted, MiscRecord& stored) {
  for (RID rid : listRecords(state.misc.get())) {
    if (readRecord(state, state.misc.get(), rid, stored) &&
        view(stored.adapterEntryID) == view(wanted.adapterEntryID) && view(stored.name) == view(wanted.name)) {
      return rid;
    }
  }
  return -1;
}

bool differNoCase(const tchar* a, const tchar* b) { return !text::equalsNoCaseAscii(view(a), view(b)); }
bool isPending(tchar status) { return status == 'N' || status == 'U'; }

// The status of a known record whose definition (or timestamp) the server
// sends again: 'U' when it changed or was to be dropped, the stored 'N' or
// 'U' while its adapter has not finished with it, else 'O'.
tchar statusOfKnown(tchar storedStatus, bool changed) {
  if (storedStatus == 'D' || changed) return 'U';
  return isPending(storedStatus) ? storedStatus : 'O';
}

bool mergeAdapterEntry(ConfigSyncState& state, RID job, Node* propertyMap) {
  RecordStore* config = state.config.get();
  Parsed<AdapterEntryRecord> parsed = parseAdapterEntry(state, propertyMap);
  AdapterEntryRecord stored;
  RID rid = findAdapterEntry(state, job, view(parsed.record.id), stored);
  if (rid == -1) {
    parsed.record.mode = MODE_REFRESH;
    uint8_t* bytes = encodeToWorkBuffer(state, parsed.record);
    return confAddTailAdapterEntry(config, bytes, ADAPTER_ENTRY_RECORD_SIZE, job) != -1;
  }
  if (!parsed.modeSent) parsed.record.mode = stored.mode;
  return updateRecord(state, config, rid, parsed.record);
}

// A job's STRUCTURED_DATA: its PROPERTY_MAP, then one STRUCTURED_DATA per
// adapter entry.
bool mergeJob(ConfigSyncState& state, Node* structuredData, Node* propertyMap) {
  RecordStore* config = state.config.get();
  Parsed<JobRecord> parsed = parseJob(state, propertyMap);
  JobRecord stored;
  RID rid = findJob(state, view(parsed.record.id), stored);
  bool sound = true;
  if (rid == -1) {
    parsed.record.mode = MODE_REFRESH;
    rid = confAddTailJob(config, encodeToWorkBuffer(state, parsed.record), JOB_RECORD_SIZE);
    if (rid == -1) return false;
  } else {
    if (!parsed.modeSent) {
      parsed.record.mode = stored.mode;
      parsed.record.resumeRID = stored.resumeRID;
    }
    sound = updateRecord(state, config, rid, parsed.record);
  }
  for (Node* entry : childElements(structuredData, TAG_STRUCTURED_DATA)) {
    Node* entryMap = firstChildElement(entry, TAG_PROPERTY_MAP);
    if (entryMap != nullptr) sound = mergeAdapterEntry(state, rid, entryMap) && sound;
  }
  return sound;
}

bool mergeMisc(ConfigSyncState& state, Node* propertyMap) {
  RecordStore* misc = state.misc.get();
  Parsed<MiscRecord> parsed = parseMisc(state, propertyMap);
  MiscRecord stored;
  RID rid = findMisc(state, parsed.record, stored);
  if (rid == -1) {
    parsed.record.status = 'N';
    return confAddTail(misc, encodeToWorkBuffer(state, parsed.record), MISC_RECORD_SIZE) != -1;
  }
  parsed.record.status = statusOfKnown(stored.status, differNoCase(stored.info, parsed.record.info));
  return updateRecord(state, misc, rid, parsed.record);
}

bool mergeFileEntry(ConfigSyncState& state, Node* propertyMap) {
  RecordStore* files = state.files.get();
  Parsed<FileEntryRecord> parsed = parseFileEntry(state, propertyMap);
  FileEntryRecord& record = parsed.record;
  RID rid = confFindFileEntryByID(files, record.id);
  FileEntryRecord stored;
  if (rid == -1 || !readRecord(state, files, rid, stored)) {
    record.status = 'N';
    return confAddTail(files, encodeToWorkBuffer(state, record), FILE_ENTRY_RECORD_SIZE) != -1;
  }
  if (!isPending(record.status)) {
    record.status = statusOfKnown(stored.status, differNoCase(stored.timestamp, record.timestamp));
  }
  if (!updateRecord(state, files, rid, record)) return false;
  if (stored.target[0] == 0 || !isPending(record.status)) return true;
  // The superseded form stays on record until the sweep.
  stored.id[0] = 0;
  stored.status = 'D';
  stored.sweepMark = 1;
  return confInsertBefore(files, encodeToWorkBuffer(state, stored), FILE_ENTRY_RECORD_SIZE, rid) != -1;
}

// Merges one DATA_ELEM: its first STRUCTURED_DATA and that one's first
// PROPERTY_MAP; an element without them is passed over.
bool mergeElement(ConfigSyncState& state, Section section, Node* dataElement) {
  Node* structuredData = firstChildElement(dataElement, TAG_STRUCTURED_DATA);
  Node* propertyMap = structuredData != nullptr ? firstChildElement(structuredData, TAG_PROPERTY_MAP) : nullptr;
  if (propertyMap == nullptr) return true;
  switch (section) {
    case Section::kConfig: return mergeJob(state, structuredData, propertyMap);
    case Section::kMisc: return mergeMisc(state, propertyMap);
    case Section::kFiles: return mergeFileEntry(state, propertyMap);
  }
  return true;
}

}  // namespace

bool mergeSection(ConfigSyncState& state, tstring_view name, Node* dataColumn) {
  std::optional<Section> section = sectionNamed(name);
  if (!section) return true;
  bool sound = true;
  bool& seen = state.sectionSeen[static_cast<int>(*section)];
  if (!seen) {
    sound = setMarks(state, *section, 1);
    seen = true;
  }
  if (state.store(*section) == nullptr) return false;
  for (Node* element : childElements(dataColumn, TAG_DATA_ELEM)) {
    sound = mergeElement(state, *section, element) && sound;
  }
  return sound;
}

}  // namespace corvane
