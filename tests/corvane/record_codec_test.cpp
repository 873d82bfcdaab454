// The four record layouts: every field at its offset, in the width of the
// flavour (the nonce and the digest response 8-bit in both), and every byte
// of a record written, text fields zero-filled past their terminator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "common/corvane.h"
#include "common/text.h"

namespace {

constexpr size_t W = sizeof(tchar);

// The character of the flavour at offset, little-endian.
unsigned charAt(const std::vector<uint8_t>& bytes, size_t offset) {
  // Little-endian assembly of a character: with a two-byte tchar, the bytes 0x4A 0x00 at offset
  // give 'J'. With W of 1, the single byte is the character.
  return W == 1 ? bytes[offset] : static_cast<unsigned>(bytes[offset] | bytes[offset + 1] << 8);
}

// N is the length of the field in characters, not bytes, so the copy is bounded by the field
// whatever the flavour's width.
template <size_t N>
void setText(tchar (&field)[N], const char* value) {
  text::copyBounded(field, N, text::fromNarrow(value).c_str());
}

TEST(RecordCodec, JobRecordFieldsLieAtTheirOffsets) {
  JobRecord job{};
  job.kind = 'J';
  job.mode = 'S';
  job.sweepMark = 1;
  setText(job.id, "configjob");
  setText(job.name, "Configuration");
  setText(job.signature, "configjob");
  job.resumeRID = 0x01020304;
  // The 0xEE filler makes any byte the encoder skips differ from the zero-filled expected bytes.
  std::vector<uint8_t> bytes(JOB_RECORD_SIZE, 0xEE);
  encodeJobRecord(job, bytes.data());

  std::vector<uint8_t> expected(JOB_RECORD_SIZE, 0);
  auto put = [&](size_t offset, const std::string& value) {
    // Each ASCII character goes in the low byte of its W-byte slot. The high byte stays zero,
    // which matches how the encoder widens plain characters.
    for (size_t i = 0; i < value.size(); ++i) expected[offset + i * W] = static_cast<uint8_t>(value[i]);
  };
  put(0, "J");
  put(W, "S");
  // sweepMark takes one character slot, so with W of 2 its high byte is the zero already in
  // expected.
  expected[2 * W] = 1;
  put(byFlavour(4, 8), "configjob");
  put(byFlavour(34, 68), "Configuration");
  put(byFlavour(54, 108), "configjob");
  // resumeRID is written as four little-endian bytes, whatever the character width: 0x01020304
  // becomes 04 03 02 01.
  const size_t resume = byFlavour(76, 148);
  expected[resume] = 4;
  expected[resume + 1] = 3;
  expected[resume + 2] = 2;
  expected[resume + 3] = 1;
  EXPECT_EQ(bytes, expected);

  JobRecord back;
  // Filling the target with 0x55 makes the checks below fail for any field that decode leaves
  // unwritten.
  std::memset(&back, 0x55, sizeof back);
  decodeJobRecord(bytes.data(), back);
  EXPECT_EQ(text::tstring_view(back.name), T("Configuration"));
  EXPECT_EQ(back.resumeRID, 0x01020304);
  EXPECT_EQ(back.sweepMark, 1);
}

TEST(RecordCodec, EveryFieldOfTheOtherRecordsLiesAtItsOffset) {
  // Each field gets its own marker character; the table says where it lands.
  struct Field {
    size_t desktop;
    size_t ce;
    char marker;
    // A narrow field is compared as a single byte; every other field is compared as a character
    // through charAt.
    bool narrow;  // 8-bit in both flavours
  };
  AdapterEntryRecord entry{};
  entry.kind = 'E';
  entry.mode = 'R';
  entry.sweepMark = 1;
  entry.origin = '2';
  // order is split into two single bytes in the table: the low byte 0x02 at desktop 6 and the high
  // byte 0x01 at desktop 7.
  entry.order = 0x0102;
  setText(entry.id, "i");
  setText(entry.name, "n");
  setText(entry.signature, "s");
  setText(entry.user, "u");
  setText(entry.password, "p");
  setText(entry.classname, "c");
  setText(entry.target, "t");
  setText(entry.comm, "m");
  setText(entry.adapter, "a");
  setText(entry.resume, "r");
  setText(entry.config, "f");
  entry.keyNeeded = 'K';
  entry.encryption = 'Y';
  entry.digest = 'D';
  // nonce and digestResponse are plain char arrays in both flavours, so they are filled with
  // strcpy rather than setText.
  std::strcpy(entry.nonce, "o");
  std::strcpy(entry.digestResponse, "q");
  std::vector<uint8_t> bytes(ADAPTER_ENTRY_RECORD_SIZE);
  encodeAdapterEntryRecord(entry, bytes.data());
  // Each text field holds one marker character, so finding that marker at an offset proves the
  // field starts there. Markers given as 1 or 2 are the numeric fields' values.
  const Field entryFields[] = {
      {0, 0, 'E', false},       {1, 2, 'R', false},       {2, 4, 1, false},         {3, 6, '2', false},
      {6, 10, 2, true},         {7, 11, 1, true},         {8, 12, 'i', false},      {38, 72, 'n', false},
      {58, 112, 's', false},    {78, 152, 'u', false},    {334, 664, 'p', false},   {390, 776, 'c', false},
      {490, 976, 't', false},   {590, 1176, 'm', false},  {770, 1536, 'a', false},  {870, 1736, 'r', false},
      {970, 1936, 'f', false},  {1172, 2336, 'K', true},  {1176, 2340, 'Y', true},  {1180, 2344, 'D', true},
      {1181, 2345, 'o', true},  {1215, 2379, 'q', true},
  };
  for (const Field& f : entryFields) {
    size_t offset = byFlavour(f.desktop, f.ce);
    EXPECT_EQ(f.narrow ? bytes[offset] : charAt(bytes, offset), static_cast<unsigned>(f.marker)) << offset;
  }

  MiscRecord misc{};
  setText(misc.adapterEntryID, "e");
  setText(misc.name, "n");
  setText(misc.type, "t");
  misc.status = 'N';
  misc.sweepMark = 1;
  setText(misc.attributes, "1");
  setText(misc.info, "c");
  bytes.assign(MISC_RECORD_SIZE, 0);
  encodeMiscRecord(misc, bytes.data());
  const Field miscFields[] = {{0, 0, 'e', false},    {30, 60, 'n', false},   {50, 100, 't', false}, {60, 120, 'N', false},
                              {61, 122, 1, false},   {62, 124, '1', false},  {66, 132, 'c', false}};
  // No misc field is narrow, so every marker is read through charAt. The marker 1 at desktop 61 is
  // sweepMark.
  for (const Field& f : miscFields) EXPECT_EQ(charAt(bytes, byFlavour(f.desktop, f.ce)), static_cast<unsigned>(f.marker));

  FileEntryRecord file{};
  setText(file.id, "i");
  setText(file.jobID, "j");
  setText(file.source, "s");
  setText(file.target, "t");
  setText(file.timestamp, "x");
  setText(file.user, "u");
  setText(file.password, "p");
  setText(file.comm, "m");
  setText(file.subscription, "b");
  file.fileKind = 'D';
  file.status = 'O';
  file.sweepMark = 1;
  bytes.assign(FILE_ENTRY_RECORD_SIZE, 0);
  encodeFileEntryRecord(file, bytes.data());
  const Field fileFields[] = {{0, 0, 'i', false},       {30, 60, 'j', false},     {60, 120, 's', false},
                              {160, 320, 't', false},   {260, 520, 'x', false},   {290, 580, 'u', false},
                              {546, 1092, 'p', false},  {602, 1204, 'm', false},  {782, 1564, 'b', false},
                              {802, 1604, 'D', false},  {803, 1606, 'O', false},  {804, 1608, 1, false}};
  for (const Field& f : fileFields) EXPECT_EQ(charAt(bytes, byFlavour(f.desktop, f.ce)), static_cast<unsigned>(f.marker));
}

TEST(RecordCodec, TextIsCutToItsField) {
  JobRecord job{};
  // 20 characters fill the whole in-memory field; the record keeps 19.
  for (size_t i = 0; i < 20; ++i) job.name[i] = static_cast<tchar>('a' + i);
  std::vector<uint8_t> bytes(JOB_RECORD_SIZE);
  encodeJobRecord(job, bytes.data());
  // Index 18 holds 'a'+18, the last character kept. Index 19 must be the terminator, even though
  // the in-memory field had no zero in its 20 characters.
  EXPECT_EQ(charAt(bytes, byFlavour(34, 68) + 18 * W), static_cast<unsigned>('a' + 18));
  EXPECT_EQ(charAt(bytes, byFlavour(34, 68) + 19 * W), 0u);

  // A damaged record without a terminator still decodes to terminated text.
  std::vector<uint8_t> damaged(ADAPTER_ENTRY_RECORD_SIZE, 'x');
  AdapterEntryRecord entry;
  decodeAdapterEntryRecord(damaged.data(), entry);
  // id is 30 characters long and filled with 'x', so the decoder terminates it after 29. With a
  // two-byte tchar, each character is 0x7878, which is also nonzero.
  EXPECT_EQ(text::boundedLength(entry.id, 30), 29u);
  // A length of 33 shows the nonce field is 34 bytes. This matches the table, where nonce at 1181
  // is followed by digestResponse at 1215.
  EXPECT_EQ(std::strlen(entry.nonce), 33u);
  EXPECT_EQ(std::strlen(entry.digestResponse), 24u);
}

// A record a caller reuses: the field held a long text, and a shorter one was
// written over its start, leaving the old tail behind its terminator in
// memory. The encoded field holds the short text and zeros to its end.
template <typename Record, typename Char, size_t N>
std::vector<uint8_t> encodeShortOverLong(Char (Record::*field)[N], void (*encode)(const Record&, uint8_t*)) {
  Record record{};
  Char(&text)[N] = record.*field;
  // Every character but the last is 'L', so after "ab" and its terminator the old text remains in
  // memory up to the field's end. The encoder must not copy that tail.
  for (size_t i = 0; i + 1 < N; ++i) text[i] = 'L';
  text[0] = 'a';
  text[1] = 'b';
  text[2] = 0;
  // The 0xEE filler again shows any byte of the record the encoder leaves unwritten.
  std::vector<uint8_t> bytes(RecordLayout<Record>::kSize, 0xEE);
  encode(record, bytes.data());
  return bytes;
}

TEST(RecordCodec, TextPastItsTerminatorIsWrittenAsZeros) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    size_t offset;
    size_t characters;
    size_t width;  // bytes per character
  };
  // characters is the field length and width its bytes per character. The nonce uses 1 in both
  // flavours; the other fields use W.
  const Case cases[] = {
      {"job name", encodeShortOverLong(&JobRecord::name, encodeJobRecord), byFlavour(34, 68), 20, W},
      {"entry password", encodeShortOverLong(&AdapterEntryRecord::password, encodeAdapterEntryRecord),
       byFlavour(334, 664), 56, W},
      {"entry nonce", encodeShortOverLong(&AdapterEntryRecord::nonce, encodeAdapterEntryRecord), byFlavour(1181, 2345),
       34, 1},
      {"misc info", encodeShortOverLong(&MiscRecord::info, encodeMiscRecord), byFlavour(66, 132), 2048, W},
      {"file password", encodeShortOverLong(&FileEntryRecord::password, encodeFileEntryRecord), byFlavour(546, 1092),
       56, W},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.bytes[c.offset], 'a');
    EXPECT_EQ(c.bytes[c.offset + c.width], 'b');
    // The tail runs from the third character to the field's end. For the desktop job name, offset
    // 34 and 20 characters, that is bytes 36 to 53.
    std::vector<uint8_t> tail(c.bytes.begin() + static_cast<ptrdiff_t>(c.offset + 2 * c.width),
                              c.bytes.begin() + static_cast<ptrdiff_t>(c.offset + c.characters * c.width));
    EXPECT_EQ(tail, std::vector<uint8_t>(tail.size(), 0));
    // Every byte of the record was written: none of the buffer's filler is left.
    EXPECT_EQ(std::count(c.bytes.begin(), c.bytes.end(), 0xEE), 0);
  }
}

}  // namespace
