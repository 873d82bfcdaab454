// The Palm database files: the table and catalog databases written for a
// handheld, byte for byte (expected bytes spelled out here, field by
// field), and backed-up databases copied back into storage files, hostile
// ones refused without touching the storage file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/palm/hotsync.h"
#include "tests/palm/palm_fixture.h"
#include "tools/quenby/palm_database.h"

namespace {

class PdbFileTest : public PalmTest {
 protected:
  void SetUp() override {
    PalmTest::SetUp();
    // open_memstream keeps buffer_ and size_ pointing at everything written to messages_, so the
    // tools' error text can be compared as one string.
    messages_ = open_memstream(&buffer_, &size_);
  }
  void TearDown() override {
    // The stream is closed before its buffer is freed, because the stream may still update buffer_
    // until it is closed.
    std::fclose(messages_);
    std::free(buffer_);
    PalmTest::TearDown();
  }

  std::string messages() {
    // buffer_ and size_ reflect the written text only after a flush; without it, recent messages
    // could be missing from the result.
    std::fflush(messages_);
    return std::string(buffer_, size_);
  }

  std::FILE* messages_ = nullptr;

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
};

// The 78 header bytes the Part lays out for a database written here.
Bytes expectedHeader(const std::string& name, unsigned char attributeHigh, unsigned char attributeLow, int records) {
  // The name is zero-padded to 32 bytes. The test further down shows that a 32-character name,
  // which would leave no terminating zero, is refused.
  Bytes header(name.begin(), name.end());
  header.resize(32, 0);
  header.insert(header.end(), {attributeHigh, attributeLow, 0, 0});
  // Each of the three date fields is written as the bytes 1, 0, 0, 0.
  for (int date = 0; date < 3; ++date) header.insert(header.end(), {1, 0, 0, 0});
  header.resize(64, 0);  // modification number, info offsets, type
  // The creator 'Kvoe' is followed by eight zero bytes before the record count. That makes 64 + 4
  // + 8 + 2 = 78 header bytes.
  header.insert(header.end(), {'K', 'v', 'o', 'e', 0, 0, 0, 0, 0, 0, 0, 0});
  // The record count is big-endian 16-bit. For example, 3 becomes {0, 3}.
  header.insert(header.end(), {static_cast<unsigned char>(records >> 8), static_cast<unsigned char>(records)});
  return header;
}

// A record entry is 8 bytes: a big-endian offset, the attribute byte and three zeros. For example,
// entry(86, 0x44) gives {0, 0, 0, 86, 0x44, 0, 0, 0}.
Bytes entry(uint32_t offset, unsigned char attributes) {
  return {static_cast<unsigned char>(offset >> 24), static_cast<unsigned char>(offset >> 16),
          static_cast<unsigned char>(offset >> 8), static_cast<unsigned char>(offset), attributes, 0, 0, 0};
}

Bytes pattern(size_t size) {
  Bytes bytes(size);
  // Each byte is i * 7 + 3, wrapping at 256. Neighbouring bytes differ, so a copy shifted by any
  // offset shows up as a mismatch.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
  return bytes;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST_F(PdbFileTest, TableDatabaseWrapsEveryWholePageAndMarksTheTransfer) {
  struct Case {
    size_t storageSize;
    int records;
  } cases[] = {{1000, 1}, {0, 0}, {1536, 3}, {5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.storageSize);
    Bytes storage = pattern(c.storageSize);
    writeBytes("KRT_T", storage);
    ASSERT_EQ(palmdb::writeTablePdb("KRT_T", "KRT_T_i.pdb", "KRT_T_i", messages_), 0) << messages();
    Bytes expected = expectedHeader("KRT_T_i", 0x00, 0x08, c.records);
    // Data follows the 78-byte header and 8 bytes per entry. With 3 records it starts at 102, and
    // the records sit at 102, 614 and 1126.
    const uint32_t dataStart = 78 + 8 * static_cast<uint32_t>(c.records);
    for (int i = 0; i < c.records; ++i) {
      expected = concat({expected, entry(dataStart + 512 * static_cast<uint32_t>(i), 0x44)});
    }
    Bytes data = storage;
    // Bytes 6 and 7 of the data are expected as 0x02 and 0x00, but only where the storage reaches
    // them. The 5-byte case keeps its bytes unchanged.
    for (size_t i = 6; i < 8 && i < data.size(); ++i) data[i] = i == 6 ? 0x02 : 0x00;
    EXPECT_EQ(read("KRT_T_i.pdb"), concat({expected, data}));
  }
  // The worked example: 1,000 bytes give 1,086 with the one record at 86.
  writeBytes("KRT_T", pattern(1000));
  ASSERT_EQ(palmdb::writeTablePdb("KRT_T", "KRT_T_i.pdb", "KRT_T_i", messages_), 0);
  Bytes file = read("KRT_T_i.pdb");
  ASSERT_EQ(file.size(), 1086u);
  EXPECT_EQ(Bytes(file.begin() + 78, file.begin() + 86), entry(86, 0x44));
}

TEST_F(PdbFileTest, CatalogHoldsTheNameAndTheSchemaTextWithLineEndsAsBlanks) {
  // 40 bytes, with a CR LF pair.
  const std::string schema = "create table T (a integer,\r\n b char(10))";
  ASSERT_EQ(schema.size(), 40u);
  writeText("out/T.sch", schema);
  palmdb::Catalog catalog;
  // The path is given with a backslash, although the file was written through "out/T.sch".
  ASSERT_EQ(catalog.addSchemaRecord("out\\T.sch", "T", messages_), 0);
  // The catalog is written from the text read then, whatever the file
  // holds by now.
  writeText("out/T.sch", "create table T (changed)");
  ASSERT_EQ(catalog.writeCatalogPdb("out\\KvoeCONFIG.pdb", "KvoeCONFIG", messages_), 0) << messages();
  // CR and LF each become a blank, so the text stays 40 bytes long.
  std::string blanked = "create table T (a integer,   b char(10))";
  // Catalog layout: the list ends at 78 + 16 = 94. The 2-byte name record "T\0" is at 94, and the
  // schema with its terminating zero (41 bytes) is at 96. The header attribute bytes are swapped
  // relative to a table database.
  Bytes expected = concat({expectedHeader("KvoeCONFIG", 0x08, 0x00, 2), entry(94, 0x44), entry(96, 0x00),
                           Bytes{'T', 0}, Bytes(blanked.begin(), blanked.end()), Bytes{0}});
  Bytes file = read("out/KvoeCONFIG.pdb");
  EXPECT_EQ(file.size(), 78u + 16 + 2 + 41);
  EXPECT_EQ(file, expected);
}

TEST_F(PdbFileTest, FailuresPrintTheirMessage) {
  palmdb::Catalog catalog;
  EXPECT_EQ(palmdb::writeTablePdb("KRT_none", "x.pdb", "KRT_none_i", messages_), -1);
  EXPECT_EQ(catalog.addSchemaRecord("out\\none.sch", "none", messages_), -1);
  writeBytes("KRT_T", pattern(10));
  EXPECT_EQ(palmdb::writeTablePdb("KRT_T", "missing\\KRT_T_i.pdb", "KRT_T_i", messages_), -1);
  EXPECT_EQ(palmdb::writeTablePdb("KRT_T", "x.pdb", std::string(32, 'n'), messages_), -1);
  // Each failure's text is appended in call order. The last message has no trailing newlines.
  EXPECT_EQ(messages(), "\nFile KRT_none can not be opened\n\n"
                        "\nFile out\\none.sch can not be opened\n\n"
                        "\nFile missing\\KRT_T_i.pdb can not be opened\n\n"
                        "\nDatabase name " + std::string(32, 'n') + " does not fit a Palm database");
  // Neither failing call that names x.pdb leaves that file behind.
  EXPECT_FALSE(exists("x.pdb"));
}

TEST_F(PdbFileTest, StorageFileOfMorePagesThanACountHoldsIsRefusedBeforeWriting) {
  // 32,767 pages are the most a signed 16-bit count holds.
  for (size_t pages : {32767, 32768}) {
    SCOPED_TRACE(pages);
    writeBytes("KRT_Big", {});
    // The file is resized rather than filled, giving exactly pages * 512 bytes.
    std::filesystem::resize_file(path() / "KRT_Big", pages * 512);
    // Removing big.pdb first means the exists check reflects only this round.
    std::filesystem::remove(path() / "big.pdb");
    int result = palmdb::writeTablePdb("KRT_Big", "big.pdb", "KRT_Big_i", messages_);
    EXPECT_EQ(result, pages == 32767 ? 0 : -1);
    EXPECT_EQ(exists("big.pdb"), pages == 32767);
  }
  // Only the 32768-page case prints a message.
  EXPECT_EQ(messages(), "\nFile KRT_Big has more pages than a Palm database can count");
}

TEST_F(PdbFileTest, BackedUpDatabaseIsCopiedFromAfterTheRecordListAndItsGap) {
  Bytes storage = pattern(1300);  // three records, the last one short
  Bytes backup = hotsync::backupDatabase("KRT_T", storage);
  // In a backup, the data starts after 78 header bytes, 3 * 8 entry bytes and a 2-byte gap: 104.
  ASSERT_EQ(backup.size(), 104u + 1300);
  writeBytes("Backup/KRT_T.pdb", backup);
  ASSERT_EQ(palmdb::copyPdbToTableFile("Backup\\KRT_T.pdb", "KRT_T", messages_), 0) << messages();
  EXPECT_EQ(read("KRT_T"), storage);
  // Bytes 6 and 7 are copied as they stand.
  writeBytes("Backup/empty.pdb", hotsync::backupDatabase("KRT_E", {}));
  ASSERT_EQ(palmdb::copyPdbToTableFile("Backup\\empty.pdb", "KRT_E", messages_), 0);
  EXPECT_TRUE(exists("KRT_E"));
  EXPECT_TRUE(read("KRT_E").empty());
}

TEST_F(PdbFileTest, HostileBackedUpDatabasesAreRefusedAndTheStorageFileStays) {
  // This backup's list occupies bytes 78 to 101, the gap 102 and 103, and the records start at
  // 104, 616 and 1128.
  const Bytes good = hotsync::backupDatabase("KRT_T", pattern(1536));  // 3 records, data at 104
  auto with = [&](std::initializer_list<std::pair<size_t, unsigned char>> changes) {
    Bytes changed = good;
    for (auto [at, value] : changes) changed[at] = value;
    return changed;
  };
  // Bytes 76 and 77 hold the count. 78 + 16 is the high byte of the third offset. 78 + 3 moves the
  // first offset from 104 to 100, inside the list and gap. Zeroing 78 + 10 and 78 + 11 turns the
  // second offset from 616 into 0.
  struct Case {
    const char* what;
    Bytes database;
  } cases[] = {
      {"empty file", {}},
      {"truncated header", Bytes(good.begin(), good.begin() + 77)},
      {"record list past the end", Bytes(good.begin(), good.begin() + 90)},
      {"count says more records than the list holds", with({{77, 200}})},
      {"count of 65535 read unsigned, past the end", with({{76, 0xFF}, {77, 0xFF}})},
      {"count says fewer records", with({{77, 1}})},
      {"offset past the end", with({{78 + 16, 0x7F}})},
      {"first record not after the list and gap", with({{78 + 3, 100}})},
      {"records out of order", with({{78 + 8 + 2, 0}, {78 + 8 + 3, 0}})},
  };
  // Three distinct bytes show any write to the existing storage file.
  const Bytes original = {'o', 'l', 'd'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes("KRT_T", original);
    writeBytes("bad.pdb", c.database);
    EXPECT_EQ(palmdb::copyPdbToTableFile("bad.pdb", "KRT_T", messages_), -1);
    EXPECT_EQ(read("KRT_T"), original);
    // A refused backup must also not create a storage file that did not exist.
    EXPECT_EQ(palmdb::copyPdbToTableFile("bad.pdb", "KRT_New", messages_), -1);
    EXPECT_FALSE(exists("KRT_New"));
  }
  // Only one occurrence of the format message is required across all cases.
  EXPECT_NE(messages().find("\nPDB file format is not correct"), std::string::npos);
  EXPECT_EQ(palmdb::copyPdbToTableFile("none.pdb", "KRT_T", messages_), -1);
  EXPECT_NE(messages().find("\nFile none.pdb can not be opened\n\n"), std::string::npos);
}

}  // namespace
