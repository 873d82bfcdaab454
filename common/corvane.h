// The configuration store: the interface of `corvane` / `corvane_ce`.
//
// A record store is one binary file of fixed-size slots that keeps opaque
// records in one linked order chosen by the caller (insert before, insert
// after, add at the head or tail, remove). The engine, the configuration
// adapter and the sync adapters keep their state in three such stores:
// "CONFIG1" (jobs, each followed by its adapter entries), "MISC1" (table and
// index definitions) and "FILES1" (file entries).
//
// This header has three parts:
// - the store calls (the `conf` family, exported with fixed ordinals);
// - the typed calls that keep jobs and adapter entries in their order in
//   "CONFIG1" (also exported);
// - the four record layouts and their codecs, inline, for the callers that
//   read and write records: every field at its offset, text in the flavour's
//   width (8-bit, or UTF-16LE in the CE flavour), integers little-endian,
//   through the one field-layout codec of common/field_layout.h.
//
// Names are `tchar` text: the desktop flavour opens a store name relative to
// the working directory, the CE flavour puts "\Program Files\Telvar\" in
// front of it. Every write reaches the file before the call returns, every
// read goes to the file, and the header is read back from the file at the
// start of the head, tail, insert and remove calls, so two handles on one
// file, used in turn by one thread, see each other's changes.
#ifndef TELVAR_COMMON_CORVANE_H
#define TELVAR_COMMON_CORVANE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>

#include "common/engine_files.h"
#include "common/field_layout.h"
#include "common/tchar.h"

extern "C" {

// The number of a record's slot, from 0; -1 means none. A record keeps its
// RID while it stays in its store; an insert reuses the lowest free slot.
typedef int32_t RID;

// The handle of one open store file (confOpenDB .. confCloseDB).
typedef struct RecordStore RecordStore;

// ---------------------------------------------------------------------------
// Store calls (ordinals 38-52). A buffer and its size belong to the caller;
// a record may not be longer than the store's record size.

// Creates (or truncates to an empty store) the file `name` with slots of
// recordSize rounded up to a multiple of 128. 0, or -1 when the file cannot
// be created, the size is 0 or too large, or the path is too long.
int confCreateDB(const tchar* name, unsigned recordSize);
// Deletes the store file. 0 when deleted, 1 when it could not be.
int confDestroyDB(const tchar* name);
// Frees every slot of the store. Returns the capacity (the number of slots
// made free), 0 when the header or a slot table could not be written.
int confEmptyDB(RecordStore* store);
// Opens an existing store. NULL when the file cannot be opened or its header
// is damaged (a record size that is not a positive multiple of 128, or a
// capacity that is not a multiple of 32).
RecordStore* confOpenDB(const tchar* name);
// Closes the file and frees the handle. NULL is ignored.
void confCloseDB(RecordStore* store);
// The first and the last record of the list; -1 when the store is empty.
RID confGetHeadRID(RecordStore* store);
RID confGetTailRID(RecordStore* store);
// Reads up to size bytes of the record at rid. Returns the number of bytes
// read; 0, with the buffer left alone, when rid is not in use.
int confGetAt(RecordStore* store, void* buffer, unsigned size, RID rid);
// Reads the record at *cursor (when buffer is not NULL) and moves *cursor to
// the next record, -1 after the last. Returns the number of bytes read; 0
// with *cursor -1 when *cursor is not in use.
int confGetNext(RecordStore* store, void* buffer, unsigned size, RID* cursor);
// Insert a record and return its RID, or -1 (rid not in use, record too
// long, or a write failed; a failed insert links nothing).
RID confInsertBefore(RecordStore* store, const void* buffer, unsigned size, RID rid);
RID confInsertAfter(RecordStore* store, const void* buffer, unsigned size, RID rid);
RID confAddHead(RecordStore* store, const void* buffer, unsigned size);
RID confAddTail(RecordStore* store, const void* buffer, unsigned size);
// Overwrites the first size bytes of the record at rid. 0 (also when rid is
// not in use: nothing is written); -1 when the record is too long or the
// write failed.
int confUpdateAt(RecordStore* store, const void* buffer, unsigned size, RID rid);
// Takes the record at rid out of the list. 0, or -1 when rid is not in use.
int confRemoveAt(RecordStore* store, RID rid);

// ---------------------------------------------------------------------------
// Jobs and adapter entries in "CONFIG1" (ordinals 18-37), and the file entry
// search of "FILES1" (ordinal 13). Each job record is followed by its adapter
// entries: J E E J E J. The calls tell records apart by their first
// character, the `kind`: 'J' for a job, 'E' for an adapter entry. The insert
// and update calls set that character in the caller's buffer first.

RID confGetHeadJobRID(RecordStore* store);
// The last job of the list; -1 when there is none.
RID confGetTailJobRID(RecordStore* store);
int confGetJobAt(RecordStore* store, void* buffer, unsigned size, RID rid);
// Reads the record at *cursor and moves *cursor to the next job, -1 when
// there is none.
int confGetNextJob(RecordStore* store, void* buffer, unsigned size, RID* cursor);
RID confInsertJobBefore(RecordStore* store, void* buffer, unsigned size, RID rid);
// Inserts the job after the given job and all its adapter entries.
RID confInsertJobAfter(RecordStore* store, void* buffer, unsigned size, RID job);
RID confAddHeadJob(RecordStore* store, void* buffer, unsigned size);
RID confAddTailJob(RecordStore* store, void* buffer, unsigned size);
int confUpdateJobAt(RecordStore* store, void* buffer, unsigned size, RID rid);
// Removes the job and the adapter entries that follow it.
int confRemoveJobAt(RecordStore* store, RID job);
// The first / last adapter entry of a job; -1 when it has none.
RID confGetHeadAdapterEntryRID(RecordStore* store, RID job);
RID confGetTailAdapterEntryRID(RecordStore* store, RID job);
int confGetAdapterEntryAt(RecordStore* store, void* buffer, unsigned size, RID rid);
// Reads the entry at *cursor; *cursor moves to the next record when that is
// an adapter entry, else to -1.
int confGetNextAdapterEntry(RecordStore* store, void* buffer, unsigned size, RID* cursor);
RID confInsertAdapterEntryBefore(RecordStore* store, void* buffer, unsigned size, RID rid);
RID confInsertAdapterEntryAfter(RecordStore* store, void* buffer, unsigned size, RID rid);
// Makes the entry the first of the given job (the same as inserting it right
// after the job).
RID confAddHeadAdapterEntry(RecordStore* store, void* buffer, unsigned size, RID job);
// Makes the entry the last of the given job.
RID confAddTailAdapterEntry(RecordStore* store, void* buffer, unsigned size, RID job);
int confUpdateAdapterEntryAt(RecordStore* store, void* buffer, unsigned size, RID rid);
int confRemoveAdapterEntryAt(RecordStore* store, RID rid);
// The first file entry (in list order) whose id equals id exactly; -1.
RID confFindFileEntryByID(RecordStore* store, const tchar* id);

}  // extern "C"

// ---------------------------------------------------------------------------
// Store names and record sizes of the build.

#define CONFIG_STORE_NAME T(TELVAR_CONFIG_STORE_FILE)
#define MISC_STORE_NAME T(TELVAR_MISC_STORE_FILE)
#define FILES_STORE_NAME T(TELVAR_FILES_STORE_FILE)

// Picks the desktop or the CE value of an offset or a size.
constexpr size_t byFlavour(size_t desktop, size_t ce) { return sizeof(tchar) == 1 ? desktop : ce; }

constexpr unsigned JOB_RECORD_SIZE = byFlavour(80, 152);
constexpr unsigned ADAPTER_ENTRY_RECORD_SIZE = byFlavour(1240, 2404);
constexpr unsigned MISC_RECORD_SIZE = byFlavour(2114, 4228);
constexpr unsigned FILE_ENTRY_RECORD_SIZE = byFlavour(806, 1612);

constexpr tchar JOB_KIND = 'J';
constexpr tchar ADAPTER_ENTRY_KIND = 'E';

// ---------------------------------------------------------------------------
// The records in memory. Text fields hold at most their size minus one
// characters and a NUL; the codecs cut longer values. Single-character fields
// hold one character of the flavour (the sweep mark holds 0 or 1).

struct JobRecord {
  tchar kind;             // 'J'
  tchar mode;             // 'S', 'R', 'N', 'M'; 0 when unset
  tchar sweepMark;        // 1 while the running configuration download has not confirmed the job
  tchar id[30];           // "configjob" for the configuration job
  tchar name[20];         // display name
  tchar signature[20];    // the set's type text
  int32_t resumeRID;      // the adapter entry where an interrupted run resumes; -1 none
};

struct AdapterEntryRecord {
  tchar kind;             // 'E'
  tchar mode;             // as for jobs
  tchar sweepMark;        // as for jobs
  tchar origin;           // '2' from the server or built in, '1' a file subscription
  int16_t order;          // the server's order value
  tchar id[30];           // unique within its job
  tchar name[20];
  tchar signature[20];
  tchar user[256];
  tchar password[56];
  tchar classname[100];
  tchar target[100];      // the target attribute of the subscription's messages
  tchar comm[180];        // subscription parameters, key=value pairs separated by ";"
  tchar adapter[100];     // adapter parameters, among them "libname="
  tchar resume[100];      // the engine's resume text
  tchar config[200];      // the adapter's configuration text
  int32_t keyNeeded;
  int32_t encryption;
  uint8_t digest;
  char nonce[34];         // 8-bit in both flavours
  char digestResponse[25];  // 8-bit in both flavours
};

struct MiscRecord {
  tchar adapterEntryID[30];
  tchar name[20];         // table or index name
  tchar type[10];         // "table" or "index"
  tchar status;           // 'N', 'U', 'O', 'D'
  tchar sweepMark;
  tchar attributes[4];    // decimal option bits (bit 0: read-only table)
  tchar info[2048];       // the CREATE statement
};

struct FileEntryRecord {
  tchar id[30];           // empty in a superseded copy
  tchar jobID[30];
  tchar source[100];
  tchar target[100];      // the local file that the file adapter writes
  tchar timestamp[30];
  tchar user[256];
  tchar password[56];
  tchar comm[180];
  tchar subscription[20];
  tchar fileKind;         // 'D'
  tchar status;           // 'N', 'U', 'O', 'D'
  tchar sweepMark;
};

// ---------------------------------------------------------------------------
// Record layouts (common/field_layout.h): one per record kind, naming every
// field once at its desktop and CE offsets. encode*Record writes every byte of
// the record: reserved bytes and the rest of every text field past its
// terminator are zeros. decode*Record reads every field and NUL-terminates
// every text. REQUIRES: the byte buffer holds the record size of the kind.

template <typename Record>
struct RecordLayout;

template <>
struct RecordLayout<JobRecord> {
  static constexpr unsigned kSize = JOB_RECORD_SIZE;
  template <typename Walker, typename Job>
  static constexpr void walk(Walker& w, Job& r) {
    w.character(byFlavour(0, 0), r.kind);
    w.character(byFlavour(1, 2), r.mode);
    w.character(byFlavour(2, 4), r.sweepMark);
    w.zeros(byFlavour(3, 6), sizeof(tchar));  // reserved
    w.text(byFlavour(4, 8), r.id);
    w.text(byFlavour(34, 68), r.name);
    w.text(byFlavour(54, 108), r.signature);
    w.zeros(byFlavour(74, 148), byFlavour(2, 0));  // padding
    w.integer(byFlavour(76, 148), r.resumeRID);
  }
};

template <>
struct RecordLayout<AdapterEntryRecord> {
  static constexpr unsigned kSize = ADAPTER_ENTRY_RECORD_SIZE;
  template <typename Walker, typename Entry>
  static constexpr void walk(Walker& w, Entry& r) {
    w.character(byFlavour(0, 0), r.kind);
    w.character(byFlavour(1, 2), r.mode);
    w.character(byFlavour(2, 4), r.sweepMark);
    w.character(byFlavour(3, 6), r.origin);
    w.zeros(byFlavour(4, 8), 2);  // reserved
    w.integer(byFlavour(6, 10), r.order);
    w.text(byFlavour(8, 12), r.id);
    w.text(byFlavour(38, 72), r.name);
    w.text(byFlavour(58, 112), r.signature);
    w.text(byFlavour(78, 152), r.user);
    w.text(byFlavour(334, 664), r.password);
    w.text(byFlavour(390, 776), r.classname);
    w.text(byFlavour(490, 976), r.target);
    w.text(byFlavour(590, 1176), r.comm);
    w.text(byFlavour(770, 1536), r.adapter);
    w.text(byFlavour(870, 1736), r.resume);
    w.text(byFlavour(970, 1936), r.config);
    w.zeros(byFlavour(1170, 2336), byFlavour(2, 0));  // padding
    w.integer(byFlavour(1172, 2336), r.keyNeeded);
    w.integer(byFlavour(1176, 2340), r.encryption);
    w.integer(byFlavour(1180, 2344), r.digest);
    w.text(byFlavour(1181, 2345), r.nonce);           // 8-bit in both flavours
    w.text(byFlavour(1215, 2379), r.digestResponse);  // 8-bit in both flavours
  }
};

template <>
struct RecordLayout<MiscRecord> {
  static constexpr unsigned kSize = MISC_RECORD_SIZE;
  template <typename Walker, typename Misc>
  static constexpr void walk(Walker& w, Misc& r) {
    w.text(byFlavour(0, 0), r.adapterEntryID);
    w.text(byFlavour(30, 60), r.name);
    w.text(byFlavour(50, 100), r.type);
    w.character(byFlavour(60, 120), r.status);
    w.character(byFlavour(61, 122), r.sweepMark);
    w.text(byFlavour(62, 124), r.attributes);
    w.text(byFlavour(66, 132), r.info);
  }
};

template <>
struct RecordLayout<FileEntryRecord> {
  static constexpr unsigned kSize = FILE_ENTRY_RECORD_SIZE;
  template <typename Walker, typename FileEntry>
  static constexpr void walk(Walker& w, FileEntry& r) {
    w.text(byFlavour(0, 0), r.id);
    w.text(byFlavour(30, 60), r.jobID);
    w.text(byFlavour(60, 120), r.source);
    w.text(byFlavour(160, 320), r.target);
    w.text(byFlavour(260, 520), r.timestamp);
    w.text(byFlavour(290, 580), r.user);
    w.text(byFlavour(546, 1092), r.password);
    w.text(byFlavour(602, 1204), r.comm);
    w.text(byFlavour(782, 1564), r.subscription);
    w.character(byFlavour(802, 1604), r.fileKind);
    w.character(byFlavour(803, 1606), r.status);
    w.character(byFlavour(804, 1608), r.sweepMark);
    w.zeros(byFlavour(805, 1610), sizeof(tchar));  // reserved
  }
};

static_assert(field_layout::coversExactly<RecordLayout<JobRecord>, JobRecord>());
static_assert(field_layout::coversExactly<RecordLayout<AdapterEntryRecord>, AdapterEntryRecord>());
static_assert(field_layout::coversExactly<RecordLayout<MiscRecord>, MiscRecord>());
static_assert(field_layout::coversExactly<RecordLayout<FileEntryRecord>, FileEntryRecord>());

// The codec of any record kind (REQUIRES: bytes holds the kind's record
// size), and the same under the names of the kinds.
template <typename Record>
void encodeRecord(const Record& record, uint8_t* bytes) { field_layout::encode<RecordLayout<Record>>(record, bytes); }
template <typename Record>
void decodeRecord(const uint8_t* bytes, Record& record) { field_layout::decode<RecordLayout<Record>>(bytes, record); }

inline constexpr auto encodeJobRecord = encodeRecord<JobRecord>;
inline constexpr auto decodeJobRecord = decodeRecord<JobRecord>;
inline constexpr auto encodeAdapterEntryRecord = encodeRecord<AdapterEntryRecord>;
inline constexpr auto decodeAdapterEntryRecord = decodeRecord<AdapterEntryRecord>;
inline constexpr auto encodeMiscRecord = encodeRecord<MiscRecord>;
inline constexpr auto decodeMiscRecord = decodeRecord<MiscRecord>;
inline constexpr auto encodeFileEntryRecord = encodeRecord<FileEntryRecord>;
inline constexpr auto decodeFileEntryRecord = decodeRecord<FileEntryRecord>;

// Closes a store when the handle goes: the one guard every caller of the
// store calls uses.
struct StoreCloser {
  void operator()(RecordStore* store) const { confCloseDB(store); }
};
typedef std::unique_ptr<RecordStore, StoreCloser> StoreHandle;

#endif
