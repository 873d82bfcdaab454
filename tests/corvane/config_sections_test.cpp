// The configuration adapter's section merge: reply fixtures for the CONFIG,
// MISC and FILES sections (new, found, changed, too long, bad mode), the
// status rules of misc records and file entries with the superseded copy,
// and the values the merge reads itself (order numbers, one-character
// properties, properties without text).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/corvane/config_adapter_fixture.h"

namespace {

// Adds nothing to ConfigAdapterTest; every test below drives the adapter through that fixture's
// helpers and reads the stores back through it.
class SectionsTest : public ConfigAdapterTest {};

TEST_F(SectionsTest, NewRecordsOfEachSectionAreStoredWithTheirDefaults) {
  PeerConfiguration configuration;
  // Each job is its property pairs followed by one property list per adapter entry; the "unknown"
  // job property is passed over without a report, as the empty reports_ check below shows.
  configuration.jobs.push_back(
      {{{"id", "sales"}, {"name", "Sales"}, {"signature", "sig"}, {"mode", "S"}, {"unknown", "x"}},
       {{{"id", "orders"}, {"name", "Orders"}, {"adapter", "libname=fenwar.dll;"}, {"classname", "cls"},
         {"target", "RdbAdapter"}, {"order", "12"}, {"signature", "rdb"}, {"config", "cfg"}, {"user", "u"},
         {"password", "p"}, {"comm", "q=Q;"}, {"mode", "S"}},
        {{"id", "stock"}}}});
  configuration.misc.push_back({{"adapterEntryID", "orders"}, {"name", "ORDERS"}, {"attributes", "1"},
                                {"info", "CREATE TABLE ORDERS (A INT)"}});
  configuration.files.push_back({{"id", "doc"}, {"jobID", "sales"}, {"source", "src"}, {"target", "doc.txt"},
                                 {"timestamp", "T1"}, {"user", "fu"}, {"password", "fp"}, {"comm", "c"},
                                 {"subscription", "Doc"}, {"status", "U"}});
  // download feeds the whole configuration through the adapter; any report it raises is collected
  // in reports_.
  download(configuration);
  EXPECT_TRUE(reports_.empty());
  // The listing gives each stored record in store order as J: for a job or E: for an entry, with
  // its id; the sent job and its two entries follow the configjob and configentry records, with
  // each entry after its job.
  EXPECT_EQ(configListing(), "J:configjob E:configentry J:sales E:orders E:stock");

  JobRecord job = storedJob("sales");
  EXPECT_EQ(narrow(job.name), "Sales");
  EXPECT_EQ(narrow(job.signature), "sig");
  EXPECT_EQ(job.mode, 'R');  // a new job is refreshed, whatever mode the server sent
  // A new job is stored unmarked for the sweep, with resumeRID -1, that is, no entry to resume
  // from.
  EXPECT_EQ(job.sweepMark, 0);
  EXPECT_EQ(job.resumeRID, -1);

  AdapterEntryRecord orders = storedEntry("orders");
  // Entries get 'R' just as jobs do, although "S" was sent; origin '2' is what every merged entry
  // carries, as the next test shows for one stored with '1'.
  EXPECT_EQ(orders.mode, 'R');
  EXPECT_EQ(orders.origin, '2');
  EXPECT_EQ(orders.order, 12);
  EXPECT_EQ(narrow(orders.name), "Orders");
  EXPECT_EQ(narrow(orders.adapter), "libname=fenwar.dll;");
  EXPECT_EQ(narrow(orders.classname), "cls");
  EXPECT_EQ(narrow(orders.target), "RdbAdapter");
  EXPECT_EQ(narrow(orders.signature), "rdb");
  EXPECT_EQ(narrow(orders.config), "cfg");
  EXPECT_EQ(narrow(orders.user), "u");
  EXPECT_EQ(narrow(orders.password), "p");
  EXPECT_EQ(narrow(orders.comm), "q=Q;");
  AdapterEntryRecord stock = storedEntry("stock");
  EXPECT_EQ(stock.mode, 'R');
  // An entry sent with only its id keeps the defaults: order 0 and empty text fields.
  EXPECT_EQ(stock.order, 0);
  EXPECT_EQ(narrow(stock.adapter), "");

  std::vector<MiscRecord> misc = miscRecords();
  ASSERT_EQ(misc.size(), 1u);
  EXPECT_EQ(narrow(misc[0].adapterEntryID), "orders");
  EXPECT_EQ(narrow(misc[0].name), "ORDERS");
  // No type was sent, so the misc record takes "table".
  EXPECT_EQ(narrow(misc[0].type), "table");
  EXPECT_EQ(narrow(misc[0].attributes), "1");
  EXPECT_EQ(narrow(misc[0].info), "CREATE TABLE ORDERS (A INT)");
  EXPECT_EQ(misc[0].status, 'N');
  EXPECT_EQ(misc[0].sweepMark, 0);

  std::vector<FileEntryRecord> files = fileRecords();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(narrow(files[0].id), "doc");
  EXPECT_EQ(narrow(files[0].jobID), "sales");
  EXPECT_EQ(narrow(files[0].source), "src");
  EXPECT_EQ(narrow(files[0].target), "doc.txt");
  EXPECT_EQ(narrow(files[0].timestamp), "T1");
  EXPECT_EQ(narrow(files[0].user), "fu");
  EXPECT_EQ(narrow(files[0].password), "fp");
  EXPECT_EQ(narrow(files[0].comm), "c");
  EXPECT_EQ(narrow(files[0].subscription), "Doc");
  // The file entry was sent with status "U" but is stored as 'N', because it was not known before;
  // its kind is 'D'.
  EXPECT_EQ(files[0].fileKind, 'D');
  EXPECT_EQ(files[0].status, 'N');
  EXPECT_EQ(files[0].sweepMark, 0);
}

// A known job keeps its mode and resume point while the server sends no
// mode; a sent mode replaces both. A known entry keeps its mode the same
// way, and loses what the engine wrote into it.
TEST_F(SectionsTest, KnownJobsAndEntriesKeepTheirModeUnlessTheServerSendsOne) {
  RID jobRid = addJob(job("sales", 'S'));
  AdapterEntryRecord stored = entry("orders", 'N');
  stored.origin = '1';
  // copyBounded writes at most the given size into the fixed field, here the 100-character resume
  // text that the merge must clear.
  text::copyBounded(stored.resume, 100, T("mode=1;state=3;session=4;message=2;"));
  text::copyBounded(stored.name, 20, T("Old"));
  stored.keyNeeded = 1;
  stored.encryption = 2;
  stored.digest = 1;
  memcpy(stored.nonce, "nonce", 6);
  memcpy(stored.digestResponse, "response", 9);
  RID entryRid = addEntry(jobRid, stored);
  // The resume point can only be set once the entry exists and its RID is known, so the job is
  // rewritten after addEntry.
  JobRecord withResume = storedJob("sales");
  withResume.resumeRID = entryRid;
  updateJob(jobRid, withResume);

  PeerConfiguration configuration;
  configuration.jobs.push_back({{{"id", "sales"}, {"name", "Sales"}}, {{{"id", "orders"}, {"name", "New"}}}});
  download(configuration);
  JobRecord job = storedJob("sales");
  EXPECT_EQ(job.mode, 'S');
  EXPECT_EQ(job.resumeRID, entryRid);
  EXPECT_EQ(narrow(job.name), "Sales");
  AdapterEntryRecord merged = storedEntry("orders");
  EXPECT_EQ(merged.mode, 'N');
  EXPECT_EQ(narrow(merged.name), "New");
  // Origin goes from '1' to '2', and resume, key, encryption and digest state are all reset to
  // empty or zero.
  EXPECT_EQ(merged.origin, '2');
  EXPECT_EQ(narrow(merged.resume), "");
  EXPECT_EQ(merged.keyNeeded, 0);
  EXPECT_EQ(merged.encryption, 0);
  EXPECT_EQ(merged.digest, 0);
  EXPECT_EQ(std::string(merged.nonce), "");
  EXPECT_EQ(std::string(merged.digestResponse), "");

  // The second download sends modes: the job's 'N' replaces 'S' and drops the resume point to -1,
  // and the entry's 'S' replaces 'N'.
  configuration.jobs[0].properties.push_back({"mode", "N"});
  configuration.jobs[0].entries[0].push_back({"mode", "S"});
  download(configuration);
  EXPECT_EQ(storedJob("sales").mode, 'N');
  EXPECT_EQ(storedJob("sales").resumeRID, -1);
  EXPECT_EQ(storedEntry("orders").mode, 'S');
  // Downloading the same ids again updates the stored records in place; no second job or entry is
  // added.
  EXPECT_EQ(configListing(), "J:configjob E:configentry J:sales E:orders");
  EXPECT_TRUE(reports_.empty());
}

TEST_F(SectionsTest, EntriesAreKeyedByIdWithinTheirJob) {
  PeerConfiguration configuration;
  configuration.jobs.push_back({{{"id", "one"}}, {{{"id", "same"}, {"name", "first"}}}});
  configuration.jobs.push_back(
      {{{"id", "two"}}, {{{"id", "same"}, {"name", "a"}}, {{"id", "same"}, {"name", "b"}}}});
  download(configuration);
  std::vector<ConfigRecord> records = configRecords();
  // Store order: 0 configjob, 1 configentry, 2 one, 3 same, 4 two, 5 same, so "same" under each
  // job is its own record.
  ASSERT_EQ(configListing(), "J:configjob E:configentry J:one E:same J:two E:same");
  EXPECT_EQ(narrow(records[3].entry.name), "first");
  EXPECT_EQ(narrow(records[5].entry.name), "b");  // sent twice under one job: the second updates the first
}

// The status of a misc record the server sends: 'N' when new; for a known
// one 'U' when its definition changed or it was to be dropped, its stored
// 'N' or 'U' while the database adapter has not applied it, else 'O'.
TEST_F(SectionsTest, MiscStatusFollowsTheStoredStatusAndTheDefinition) {
  struct Case {
    bool stored;
    tchar storedStatus;
    const char* storedInfo;
    const char* sentInfo;
    tchar expected;
  };
  // Row 3 shows that the definition is compared without regard to case, and row 5 that a stored
  // 'D' becomes 'U' even with the same definition.
  const Case cases[] = {
      {false, 0, "", "CREATE TABLE T (A INT)", 'N'},
      {true, 'O', "CREATE TABLE T (A INT)", "CREATE TABLE T (A INT)", 'O'},
      {true, 'O', "CREATE TABLE T (A INT)", "create table t (a int)", 'O'},
      {true, 'O', "CREATE TABLE T (A INT)", "CREATE TABLE T (A INT, B INT)", 'U'},
      {true, 'D', "CREATE TABLE T (A INT)", "CREATE TABLE T (A INT)", 'U'},
      {true, 'N', "CREATE TABLE T (A INT)", "CREATE TABLE T (A INT)", 'N'},
      {true, 'U', "CREATE TABLE T (A INT)", "CREATE TABLE T (A INT)", 'U'},
      {true, 'N', "CREATE TABLE T (A INT)", "CREATE TABLE T (B INT)", 'U'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("stored ") + static_cast<char>(c.storedStatus) + " \"" + c.storedInfo + "\", sent \"" +
                 c.sentInfo + "\"");
    // The misc store is emptied for each case so that no record from an earlier case is matched;
    // the call must report more than zero.
    ASSERT_GT(confEmptyDB(store(MISC_STORE_NAME)), 0);
    // OTHER is never sent, so it shows what becomes of a stored record that the section leaves
    // out.
    addMisc(misc("orders", "OTHER", "CREATE TABLE OTHER (A INT)"));
    // The known T is stored after OTHER, and so is the new T in the first case, which puts T at
    // index 1 either way.
    if (c.stored) addMisc(misc("orders", "T", c.storedInfo, c.storedStatus, 1));
    PeerConfiguration configuration;
    configuration.misc.push_back({{"adapterEntryID", "orders"}, {"name", "T"}, {"info", c.sentInfo}});
    download(configuration);
    std::vector<MiscRecord> records = miscRecords();
    // Two records, not three: a known T is merged into its stored record rather than added again.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(narrow(records[1].name), "T");
    EXPECT_EQ(narrow(records[1].info), c.sentInfo);
    EXPECT_EQ(records[1].status, c.expected);
    EXPECT_EQ(records[1].sweepMark, 0);
    // A record the section no longer lists keeps its mark and stays.
    EXPECT_EQ(records[0].status, 'O');
    EXPECT_EQ(records[0].sweepMark, 1);
  }
  EXPECT_TRUE(reports_.empty());
}

// A misc record is keyed by both its adapter entry and its name.
TEST_F(SectionsTest, MiscRecordsAreKeyedByEntryAndName) {
  // Two records share the name T under different entries; only the one under "stock" is sent back.
  addMisc(misc("orders", "T", "X"));
  addMisc(misc("stock", "T", "Y"));
  PeerConfiguration configuration;
  configuration.misc.push_back({{"adapterEntryID", "stock"}, {"name", "T"}, {"info", "Y"}, {"type", "index"}});
  configuration.misc.push_back({{"adapterEntryID", "stock"}, {"name", "U"}, {"info", "Z"}});
  download(configuration);
  std::vector<MiscRecord> records = miscRecords();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(narrow(records[0].adapterEntryID), "orders");
  // orders/T is not in the section and stays marked; stock/T takes the sent type and stays 'O',
  // since its definition "Y" is unchanged.
  EXPECT_EQ(records[0].sweepMark, 1);
  EXPECT_EQ(narrow(records[1].type), "index");
  EXPECT_EQ(records[1].status, 'O');
  EXPECT_EQ(narrow(records[2].name), "U");
  // U is new under "stock" and is added after the stored records with 'N'.
  EXPECT_EQ(records[2].status, 'N');
}

// The status of a file entry the server sends, and the superseded copy: a
// known entry that becomes 'N' or 'U' while it names a target is preceded
// by a copy of its stored form (empty id, status 'D', marked) until the
// sweep after the last message.
TEST_F(SectionsTest, FileStatusAndTheSupersededCopy) {
  struct Case {
    bool stored;
    tchar storedStatus;
    const char* storedTimestamp;
    const char* storedTarget;
    const char* sentStatus;  // NULL: none sent
    const char* sentTimestamp;
    tchar expected;
    bool copy;
  };
  // The fourth row shows that timestamps compare without regard to case. Copies appear only when a
  // stored target is non-empty and the result is 'N' or 'U'. A sent "O" on a known 'O' entry
  // leaves it 'O', and a sent "U" for an unknown entry still gives 'N'.
  const Case cases[] = {
      {false, 0, "", "", "U", "T1", 'N', false},
      {false, 0, "", "", nullptr, "T1", 'N', false},
      {true, 'O', "T1", "doc.txt", nullptr, "T1", 'O', false},
      {true, 'O', "t1", "doc.txt", nullptr, "T1", 'O', false},
      {true, 'O', "T1", "doc.txt", nullptr, "T2", 'U', true},
      {true, 'O', "T1", "", nullptr, "T2", 'U', false},
      {true, 'D', "T1", "doc.txt", nullptr, "T1", 'U', true},
      {true, 'N', "T1", "doc.txt", nullptr, "T1", 'N', true},
      {true, 'U', "T1", "doc.txt", nullptr, "T1", 'U', true},
      {true, 'O', "T1", "doc.txt", "N", "T1", 'N', true},
      {true, 'O', "T1", "doc.txt", "U", "T1", 'U', true},
      {true, 'O', "T1", "doc.txt", "O", "T1", 'O', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("stored ") + static_cast<char>(c.storedStatus) + " " + c.storedTimestamp + " \"" +
                 c.storedTarget + "\", sent " + (c.sentStatus ? c.sentStatus : "-") + " " + c.sentTimestamp);
    // The files store is emptied per case; "other" is stored first, so a copy lands at index 1 and
    // the merged entry is last.
    ASSERT_GT(confEmptyDB(store(FILES_STORE_NAME)), 0);
    addFile(file("other", "other.txt", "T0"));
    if (c.stored) addFile(file("doc", c.storedTarget, c.storedTimestamp, c.storedStatus, 1));
    PeerPairs sent = {{"id", "doc"}, {"target", "new.txt"}, {"timestamp", c.sentTimestamp}};
    if (c.sentStatus != nullptr) sent.push_back({"status", c.sentStatus});
    // The adapter is driven message by message rather than through download, so the store can be
    // inspected before the final message.
    void* adapter = start();
    PeerConfiguration configuration;
    configuration.files.push_back(sent);
    // configurationMessages splits the configuration into messages, here one; its last-message
    // flag is then cleared by hand.
    PeerNode message = configurationMessages(configuration, 1)[0];
    message.set(ATTR_LAST_MESSAGE, "false");  // the copy stands until the sweep
    apply(adapter, message);

    std::vector<FileEntryRecord> records = fileRecords();
    // With a copy there are three records: other, the copy of the stored doc, and doc merged with
    // the sent values.
    ASSERT_EQ(records.size(), c.copy ? 3u : 2u);
    const FileEntryRecord& merged = records.back();
    EXPECT_EQ(narrow(merged.id), "doc");
    EXPECT_EQ(narrow(merged.target), "new.txt");
    EXPECT_EQ(narrow(merged.timestamp), c.sentTimestamp);
    EXPECT_EQ(merged.status, c.expected);
    EXPECT_EQ(merged.sweepMark, 0);
    if (c.copy) {
      const FileEntryRecord& copy = records[1];
      EXPECT_EQ(narrow(copy.id), "");
      // The copy keeps the stored target and timestamp, while the merged entry carries the sent
      // "new.txt" and timestamp.
      EXPECT_EQ(narrow(copy.target), c.storedTarget);
      EXPECT_EQ(narrow(copy.timestamp), c.storedTimestamp);
      EXPECT_EQ(copy.status, 'D');
      EXPECT_EQ(copy.sweepMark, 1);
    }

    // The end of the download removes the copy and keeps the entry.
    PeerNode last = replyMessage({});
    // Applying an empty reply as the next message ends the download and runs the sweep.
    apply(adapter, last);
    close(adapter);
    records = fileRecords();
    // Only doc is left: the marked copy and the unsent "other" entry are both removed by the
    // sweep.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(narrow(records[0].id), "doc");
  }
}

// Text values are cut to their field with one KRTC104E each; one-character
// properties longer than one character are reported and not taken; others
// are taken only when they are one of the allowed characters.
TEST_F(SectionsTest, ValuesTooLongAreCutAndReportedOnce) {
  struct Case {
    PeerPairs jobProperties;
    size_t reports;
    std::string name;
    tchar mode;
  };
  // The name field holds 20 characters including its terminator, so 19 characters fit and a 20th
  // is cut with one report.
  const std::string nineteen(19, 'n');
  const Case cases[] = {
      {{{"name", nineteen}}, 0, nineteen, 'S'},
      {{{"name", nineteen + "X"}}, 1, nineteen, 'S'},
      {{{"name", "a"}, {"mode", "SS"}}, 1, "a", 'S'},
      {{{"name", "a"}, {"mode", "X"}}, 0, "a", 'S'},
      {{{"name", "a"}, {"mode", "r"}}, 0, "a", 'S'},
      {{{"name", "a"}, {"mode", ""}}, 0, "a", 'S'},
      {{{"name", "a"}, {"mode", "N"}}, 0, "a", 'N'},
      {{{"name", std::string(40, 'x')}, {"mode", "RR"}}, 2, std::string(19, 'x'), 'S'},
  };
  RID rid = addJob(job("sales", 'S'));
  for (const Case& c : cases) {
    // The trace shows the last property of each case, which is the one that case is about.
    SCOPED_TRACE(c.jobProperties.back().first + "=" + c.jobProperties.back().second);
    reports_.clear();
    // The job is reset to mode 'S' before each case, so a mode taken by one case does not carry
    // into the next.
    updateJob(rid, job("sales", 'S'));
    PeerConfiguration configuration;
    PeerPairs properties = {{"id", "sales"}};
    properties.insert(properties.end(), c.jobProperties.begin(), c.jobProperties.end());
    configuration.jobs.push_back({properties, {}});
    download(configuration);
    EXPECT_EQ(reportTexts(), std::vector<std::string>(c.reports, kTooLong));
    // Each report has the form {-2, kTooLong, 0}.
    for (const Report& r : reports_) EXPECT_EQ(r, (Report{-2, kTooLong, 0}));
    EXPECT_EQ(narrow(storedJob("sales").name), c.name);
    EXPECT_EQ(storedJob("sales").mode, c.mode);
  }
}

TEST_F(SectionsTest, EveryFieldIsCutToItsSize) {
  auto longer = [](size_t size) { return std::string(size, 'v'); };
  PeerConfiguration configuration;
  PeerPairs entryProperties;
  // Each value is exactly as long as its field, so it is one character too long for the terminator
  // and is cut to size minus one with one report.
  for (const auto& [name, size] : std::vector<std::pair<std::string, size_t>>{
           {"id", 30}, {"name", 20}, {"adapter", 100}, {"classname", 100}, {"target", 100}, {"signature", 20},
           {"config", 200}, {"user", 256}, {"password", 56}, {"comm", 180}}) {
    entryProperties.push_back({name, longer(size)});
  }
  configuration.jobs.push_back({{{"id", "sales"}}, {entryProperties}});
  configuration.misc.push_back({{"adapterEntryID", longer(30)}, {"name", longer(20)}, {"type", longer(10)},
                                {"attributes", longer(4)}, {"info", longer(2048)}});
  configuration.files.push_back({{"id", longer(30)}, {"jobID", longer(30)}, {"source", longer(100)},
                                 {"target", longer(100)}, {"timestamp", longer(30)}, {"user", longer(256)},
                                 {"password", longer(56)}, {"comm", longer(180)}, {"subscription", longer(20)},
                                 {"status", "NN"}});
  download(configuration);
  // The count is 10 for the entry fields and 5 for the misc fields. The file adds 9 for its text
  // fields and 1 for the two-character status, which is not taken.
  EXPECT_EQ(reports_.size(), 10u + 5u + 10u);
  // The entry is the last config record because it follows the sales job it was sent under.
  AdapterEntryRecord entry = configRecords().back().entry;
  EXPECT_EQ(narrow(entry.id), longer(29));
  EXPECT_EQ(narrow(entry.user), longer(255));
  EXPECT_EQ(narrow(entry.config), longer(199));
  EXPECT_EQ(narrow(entry.comm), longer(179));
  MiscRecord misc = miscRecords().at(0);
  EXPECT_EQ(narrow(misc.info), longer(2047));
  EXPECT_EQ(narrow(misc.attributes), longer(3));
  EXPECT_EQ(narrow(misc.type), longer(9));
  FileEntryRecord file = fileRecords().at(0);
  EXPECT_EQ(narrow(file.target), longer(99));
  EXPECT_EQ(narrow(file.password), longer(55));
  EXPECT_EQ(narrow(file.subscription), longer(19));
  // The status "NN" was refused, yet the file is new, so it is stored as 'N' regardless.
  EXPECT_EQ(file.status, 'N');
}

TEST_F(SectionsTest, OrderIsReadAsADecimalNumber) {
  struct Case {
    std::string value;
    int16_t expected;
    size_t reports;
  };
  // Leading blanks and a sign are accepted, and reading stops at the first non-digit; a value
  // without digits gives 0. Values outside the int16 range are clamped to 32767 or -32768 without
  // a report, even the 19 nines. Only the 25-character value draws a report.
  const Case cases[] = {
      {"12", 12, 0},     {"-7", -7, 0},         {"+3", 3, 0},
      {" 42x", 42, 0},   {"x1", 0, 0},          {"", 0, 0},
      {"32767", 32767, 0}, {"99999", 32767, 0}, {"-32768", -32768, 0},
      {"-99999999999", -32768, 0},
      {std::string(19, '9'), 32767, 0},
      {"1" + std::string(24, '0'), 32767, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("order \"" + c.value + "\"");
    reports_.clear();
    PeerConfiguration configuration;
    configuration.jobs.push_back({{{"id", "sales"}}, {{{"id", "orders"}, {"order", c.value}}}});
    download(configuration);
    EXPECT_EQ(storedEntry("orders").order, c.expected);
    EXPECT_EQ(reports_.size(), c.reports);
  }
}

// A property element without a name, without its text, or with something
// other than text where the value belongs, counts as absent; an empty
// property map is merged under the empty key.
TEST_F(SectionsTest, PropertiesWithoutTheirTextAreAbsent) {
  // Builds a property element that has a name attribute only when a name is given.
  auto property = [](const char* name, std::vector<PeerNode> children) {
    PeerAttributes attributes;
    if (name != nullptr) attributes.push_back({ATTR_NAME, name});
    return element(TAG_PROPERTY, attributes, std::move(children));
  };
  // Only id=sales counts: a name with no child, a signature with an empty DATA, a mode whose DATA
  // holds an element, a nameless property, a name whose DATA holds an opaque node, and the stray
  // text node are all treated as absent.
  PeerNode map = element(TAG_PROPERTY_MAP, {},
                         {property("id", {element(TAG_DATA, {}, {textNode("sales")})}),
                          property("name", {}),
                          property("signature", {element(TAG_DATA)}),
                          property("mode", {element(TAG_DATA, {}, {element(TAG_DATA)})}),
                          property(nullptr, {element(TAG_DATA, {}, {textNode("S")})}),
                          property("name", {element(TAG_DATA, {}, {opaqueNode("bin")})}),
                          textNode("stray")});
  // The second element carries an empty property map, which becomes a job with the empty id. A
  // STRUCTURED_DATA without a map and a bare DATA_ELEM add nothing.
  PeerNode section = element(
      TAG_DATA_COL, {},
      {element(TAG_DESCRIPTION, {{ATTR_UPPER_ID, "DATA"}, {ATTR_NAME, "config"}}),
       element(TAG_DATA_ELEM, {}, {element(TAG_STRUCTURED_DATA, {}, {map})}),
       element(TAG_DATA_ELEM, {}, {element(TAG_STRUCTURED_DATA, {}, {element(TAG_PROPERTY_MAP)})}),
       element(TAG_DATA_ELEM, {}, {element(TAG_STRUCTURED_DATA)}),
       element(TAG_DATA_ELEM)});
  void* adapter = start();
  EXPECT_EQ(apply(adapter, replyMessage({element(TAG_REFRESH_RESULT, {}, {section})})), 0);
  // "J:" is the job merged under the empty key from the empty map; no other record comes from the
  // last two elements.
  EXPECT_EQ(configListing(), "J:configjob E:configentry J:sales J:");
  JobRecord job = storedJob("sales");
  EXPECT_EQ(narrow(job.name), "");
  EXPECT_EQ(narrow(job.signature), "");
  // Mode is 'R' here because the job is new and the mode property counted as absent.
  EXPECT_EQ(job.mode, 'R');
  EXPECT_TRUE(reports_.empty());
}

// Only DATA_COL elements whose first DESCRIPTION has ID "data" (any case)
// and a name are sections; section names are compared without regard to
// case and unknown ones are passed over.
TEST_F(SectionsTest, SectionsAreFoundByTheirDescription) {
  // Builds one data element whose property map holds only an id, which names the job it creates.
  auto record = [](const char* id) {
    return element(TAG_DATA_ELEM, {},
                   {element(TAG_STRUCTURED_DATA, {},
                            {element(TAG_PROPERTY_MAP, {},
                                     {element(TAG_PROPERTY, {{ATTR_NAME, "id"}},
                                              {element(TAG_DATA, {}, {textNode(id)})})})})});
  };
  auto column = [&](PeerAttributes description, const char* id) {
    return element(TAG_DATA_COL, {}, {element(TAG_DESCRIPTION, std::move(description)), record(id)});
  };
  // Only "one" and "seven" are taken. "two" has ID "meta", "three" has no name, "four" uses
  // ATTR_ID instead of ATTR_UPPER_ID, "five" names an unknown section, "six" has no DESCRIPTION,
  // and the bare DATA_ELEM is not a column.
  PeerNode result = element(
      TAG_REFRESH_RESULT, {},
      {column({{ATTR_UPPER_ID, "Data"}, {ATTR_NAME, "Config"}}, "one"),
       column({{ATTR_UPPER_ID, "meta"}, {ATTR_NAME, "CONFIG"}}, "two"),
       column({{ATTR_UPPER_ID, "data"}}, "three"),
       column({{ATTR_ID, "data"}, {ATTR_NAME, "CONFIG"}}, "four"),
       column({{ATTR_UPPER_ID, "data"}, {ATTR_NAME, "OTHER"}}, "five"),
       element(TAG_DATA_COL, {}, {record("six")}),
       element(TAG_DATA_ELEM, {}, {}),
       column({{ATTR_UPPER_ID, "data"}, {ATTR_NAME, "config"}}, "seven")});
  void* adapter = start();
  // apply returns 0 even though most columns were passed over, and no report is expected from
  // them.
  EXPECT_EQ(apply(adapter, replyMessage({result})), 0);
  EXPECT_EQ(configListing(), "J:configjob E:configentry J:one J:seven");
}

}  // namespace
