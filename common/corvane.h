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
//   width (8-bit, or UTF-16LE in the CE flavour), integers little-endian.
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

#include "common/byte_fields.h"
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

#define CONFIG_STORE_NAME T("CONFIG1")
#define MISC_STORE_NAME T("MISC1")
#define FILES_STORE_NAME T("FILES1")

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
// Record codecs. encode*Record writes every byte of the record (unused bytes
// zero); decode*Record reads every field and NUL-terminates every text.
// REQUIRES: the byte buffer holds the record size of the kind.

namespace record_codec {

// Writes the fields of a record into bytes.
class Encoder {
 public:
  explicit Encoder(uint8_t* bytes) : bytes_(bytes) {}
  void character(size_t offset, const tchar& c) { putUnit(offset, static_cast<uint16_t>(c)); }
  template <size_t N>
  void text(size_t offset, const tchar (&field)[N]) {
    size_t length = 0;
    while (length + 1 < N && field[length] != 0) ++length;
    if constexpr (sizeof(tchar) == 1) {
      memcpy(bytes_ + offset, field, length);
      memset(bytes_ + offset + length, 0, N - length);
    } else {
      for (size_t i = 0; i < length; ++i) putUnit(offset + i * sizeof(tchar), static_cast<uint16_t>(field[i]));
      memset(bytes_ + offset + length * sizeof(tchar), 0, (N - length) * sizeof(tchar));
    }
  }
  template <size_t N>
  void narrowText(size_t offset, const char (&field)[N]) {
    size_t i = 0;
    for (; i + 1 < N && field[i] != 0; ++i) bytes_[offset + i] = static_cast<uint8_t>(field[i]);
    for (; i < N; ++i) bytes_[offset + i] = 0;
  }
  void byte(size_t offset, const uint8_t& value) { bytes_[offset] = value; }
  void int16(size_t offset, const int16_t& value) { bytes::putI16(bytes_ + offset, value); }
  void int32(size_t offset, const int32_t& value) { bytes::putI32(bytes_ + offset, value); }
  void zeros(size_t offset, size_t width) { memset(bytes_ + offset, 0, width); }

 private:
  void putUnit(size_t offset, uint16_t unit) {
    if (sizeof(tchar) == 1) bytes_[offset] = static_cast<uint8_t>(unit);
    else bytes::putU16(bytes_ + offset, unit);
  }
  uint8_t* bytes_;
};

// Reads the fields of a record from bytes.
class Decoder {
 public:
  explicit Decoder(const uint8_t* bytes) : bytes_(bytes) {}
  void character(size_t offset, tchar& c) { c = getUnit(offset); }
  template <size_t N>
  void text(size_t offset, tchar (&field)[N]) {
    size_t i = 0;
    for (; i + 1 < N; ++i) {
      field[i] = getUnit(offset + i * sizeof(tchar));
      if (field[i] == 0) break;
    }
    for (; i < N; ++i) field[i] = 0;
  }
  template <size_t N>
  void narrowText(size_t offset, char (&field)[N]) {
    size_t i = 0;
    for (; i + 1 < N; ++i) {
      field[i] = static_cast<char>(bytes_[offset + i]);
      if (field[i] == 0) break;
    }
    for (; i < N; ++i) field[i] = 0;
  }
  void byte(size_t offset, uint8_t& value) { value = bytes_[offset]; }
  void int16(size_t offset, int16_t& value) { value = bytes::getI16(bytes_ + offset); }
  void int32(size_t offset, int32_t& value) { value = bytes::getI32(bytes_ + offset); }
  void zeros(size_t, size_t) {}

 private:
  tchar getUnit(size_t offset) const {
    return static_cast<tchar>(sizeof(tchar) == 1 ? bytes_[offset] : bytes::getU16(bytes_ + offset));
  }
  const uint8_t* bytes_;
};

// Checks at compile time that a layout's fields follow each other without
// gap or overlap and end at the record size.
class LayoutCheck {
 public:
  constexpr void character(size_t offset, const tchar&) { field(offset, sizeof(tchar)); }
  template <size_t N>
  constexpr void text(size_t offset, const tchar (&)[N]) { field(offset, N * sizeof(tchar)); }
  template <size_t N>
  constexpr void narrowText(size_t offset, const char (&)[N]) { field(offset, N); }
  constexpr void byte(size_t offset, const uint8_t&) { field(offset, 1); }
  constexpr void int16(size_t offset, const int16_t&) { field(offset, 2); }
  constexpr void int32(size_t offset, const int32_t&) { field(offset, 4); }
  constexpr void zeros(size_t offset, size_t width) { field(offset, width); }
  constexpr bool endsAt(size_t size) const { return contiguous_ && end_ == size; }

 private:
  constexpr void field(size_t offset, size_t width) {
    if (offset != end_) contiguous_ = false;
    end_ = offset + width;
  }
  size_t end_ = 0;
  bool contiguous_ = true;
};

// The layouts: one function per record kind names every field once, at its
// desktop and CE offsets; encoding, decoding and the layout check all use it.

template <typename Codec, typename Job>
constexpr void jobLayout(Codec& c, Job& r) {
  c.character(byFlavour(0, 0), r.kind);
  c.character(byFlavour(1, 2), r.mode);
  c.character(byFlavour(2, 4), r.sweepMark);
  c.zeros(byFlavour(3, 6), sizeof(tchar));  // reserved
  c.text(byFlavour(4, 8), r.id);
  c.text(byFlavour(34, 68), r.name);
  c.text(byFlavour(54, 108), r.signature);
  c.zeros(byFlavour(74, 148), byFlavour(2, 0));  // padding
  c.int32(byFlavour(76, 148), r.resumeRID);
}

template <typename Codec, typename Entry>
constexpr void adapterEntryLayout(Codec& c, Entry& r) {
  c.character(byFlavour(0, 0), r.kind);
  c.character(byFlavour(1, 2), r.mode);
  c.character(byFlavour(2, 4), r.sweepMark);
  c.character(byFlavour(3, 6), r.origin);
  c.zeros(byFlavour(4, 8), 2);  // reserved
  c.int16(byFlavour(6, 10), r.order);
  c.text(byFlavour(8, 12), r.id);
  c.text(byFlavour(38, 72), r.name);
  c.text(byFlavour(58, 112), r.signature);
  c.text(byFlavour(78, 152), r.user);
  c.text(byFlavour(334, 664), r.password);
  c.text(byFlavour(390, 776), r.classname);
  c.text(byFlavour(490, 976), r.target);
  c.text(byFlavour(590, 1176), r.comm);
  c.text(byFlavour(770, 1536), r.adapter);
  c.text(byFlavour(870, 1736), r.resume);
  c.text(byFlavour(970, 1936), r.config);
  c.zeros(byFlavour(1170, 2336), byFlavour(2, 0));  // padding
  c.int32(byFlavour(1172, 2336), r.keyNeeded);
  c.int32(byFlavour(1176, 2340), r.encryption);
  c.byte(byFlavour(1180, 2344), r.digest);
  c.narrowText(byFlavour(1181, 2345), r.nonce);
  c.narrowText(byFlavour(1215, 2379), r.digestResponse);
}

template <typename Codec, typename Misc>
constexpr void miscLayout(Codec& c, Misc& r) {
  c.text(byFlavour(0, 0), r.adapterEntryID);
  c.text(byFlavour(30, 60), r.name);
  c.text(byFlavour(50, 100), r.type);
  c.character(byFlavour(60, 120), r.status);
  c.character(byFlavour(61, 122), r.sweepMark);
  c.text(byFlavour(62, 124), r.attributes);
  c.text(byFlavour(66, 132), r.info);
}

template <typename Codec, typename FileEntry>
constexpr void fileEntryLayout(Codec& c, FileEntry& r) {
  c.text(byFlavour(0, 0), r.id);
  c.text(byFlavour(30, 60), r.jobID);
  c.text(byFlavour(60, 120), r.source);
  c.text(byFlavour(160, 320), r.target);
  c.text(byFlavour(260, 520), r.timestamp);
  c.text(byFlavour(290, 580), r.user);
  c.text(byFlavour(546, 1092), r.password);
  c.text(byFlavour(602, 1204), r.comm);
  c.text(byFlavour(782, 1564), r.subscription);
  c.character(byFlavour(802, 1604), r.fileKind);
  c.character(byFlavour(803, 1606), r.status);
  c.character(byFlavour(804, 1608), r.sweepMark);
  c.zeros(byFlavour(805, 1610), sizeof(tchar));  // reserved
}

template <typename Record, typename Layout>
constexpr bool layoutEndsAt(Layout layout, size_t size) {
  LayoutCheck check;
  Record record{};
  layout(check, record);
  return check.endsAt(size);
}

static_assert(layoutEndsAt<JobRecord>([](auto& c, auto& r) { jobLayout(c, r); }, JOB_RECORD_SIZE));
static_assert(layoutEndsAt<AdapterEntryRecord>([](auto& c, auto& r) { adapterEntryLayout(c, r); },
                                               ADAPTER_ENTRY_RECORD_SIZE));
static_assert(layoutEndsAt<MiscRecord>([](auto& c, auto& r) { miscLayout(c, r); }, MISC_RECORD_SIZE));
static_assert(layoutEndsAt<FileEntryRecord>([](auto& c, auto& r) { fileEntryLayout(c, r); },
                                            FILE_ENTRY_RECORD_SIZE));

}  // namespace record_codec

inline void encodeJobRecord(const JobRecord& record, uint8_t* bytes) {
  record_codec::Encoder encoder(bytes);
  record_codec::jobLayout(encoder, record);
}
inline void decodeJobRecord(const uint8_t* bytes, JobRecord& record) {
  record_codec::Decoder decoder(bytes);
  record_codec::jobLayout(decoder, record);
}
inline void encodeAdapterEntryRecord(const AdapterEntryRecord& record, uint8_t* bytes) {
  record_codec::Encoder encoder(bytes);
  record_codec::adapterEntryLayout(encoder, record);
}
inline void decodeAdapterEntryRecord(const uint8_t* bytes, AdapterEntryRecord& record) {
  record_codec::Decoder decoder(bytes);
  record_codec::adapterEntryLayout(decoder, record);
}
inline void encodeMiscRecord(const MiscRecord& record, uint8_t* bytes) {
  record_codec::Encoder encoder(bytes);
  record_codec::miscLayout(encoder, record);
}
inline void decodeMiscRecord(const uint8_t* bytes, MiscRecord& record) {
  record_codec::Decoder decoder(bytes);
  record_codec::miscLayout(decoder, record);
}
inline void encodeFileEntryRecord(const FileEntryRecord& record, uint8_t* bytes) {
  record_codec::Encoder encoder(bytes);
  record_codec::fileEntryLayout(encoder, record);
}
inline void decodeFileEntryRecord(const uint8_t* bytes, FileEntryRecord& record) {
  record_codec::Decoder decoder(bytes);
  record_codec::fileEntryLayout(decoder, record);
}

// Closes a store when the handle goes: the one guard every caller of the
// store calls uses.
struct StoreCloser {
  void operator()(RecordStore* store) const { confCloseDB(store); }
};
typedef std::unique_ptr<RecordStore, StoreCloser> StoreHandle;

#endif
