// The HotSync simulator: see hotsync.h.
#include "tests/palm/hotsync.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

#include "platform/kvoe/kvoe.h"
#include "platform/palm/palm_folder.h"
#include "platform/sys/sys.h"

namespace hotsync {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

namespace {

// The header is 32 name bytes, 2 attribute bytes, 2 version bytes, six 4-byte fields, the 8-byte
// type and creator, the 4-byte seed, the 4-byte next-list field and the 2-byte record count. That
// is 32+2+2+24+8+4+4+2 = 78, so the creator sits at 64 and the count at 76.
constexpr size_t kHeader = 78;
// Each record-list entry is a 4-byte offset, a 1-byte attribute and a 3-byte unique id.
constexpr size_t kEntry = 8;
constexpr size_t kRecord = 512;

// Folds width bytes, most significant first; bytes 0x01 0x02 with width 2 give 258. The caller
// must keep at + width within b, because nothing here checks it.
uint32_t bigEndian(const Bytes& b, size_t at, int width) {
  uint32_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | b[at + static_cast<size_t>(i)];
  return v;
}

// Only the low width bytes of v are kept, highest first. For example, 0x0008 with width 2 pushes
// 0x00 and then 0x08.
void appendBigEndian(Bytes& b, uint32_t v, int width) {
  for (int i = width - 1; i >= 0; --i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A file that cannot be opened reads as no bytes, which parseQueued then rejects as shorter than a
// header.
Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Returns false when opening or writing failed, because flush leaves the stream in a failed state.
bool writeFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

// A database as the tools queue one: its name, its records (each up to
// the next record's offset, the last to the end of the file) and the bytes
// after the record list.
struct QueuedDatabase {
  std::string name;
  std::vector<Bytes> records;
  // Everything from the end of the record list to the end of the file. This is what a table
  // database's storage file is written from.
  Bytes data;
};

// Rejects a file that is shorter than a header, whose creator at offset 64 is not "Kvoe", whose
// list runs past the end, or whose offsets point into the list, decrease, or pass the end. With 2
// records, offsets 100 and 150 and a 200-byte file, dataStart is 78+16 = 94, and the records span
// [100,150) and [150,200).
std::optional<QueuedDatabase> parseQueued(const Bytes& file) {
  if (file.size() < kHeader || std::memcmp(file.data() + 64, "Kvoe", 4) != 0) return std::nullopt;
  QueuedDatabase database;
  database.name.assign(reinterpret_cast<const char*>(file.data()), strnlen(reinterpret_cast<const char*>(file.data()), 32));
  size_t count = bigEndian(file, 76, 2);
  size_t dataStart = kHeader + kEntry * count;
  if (dataStart > file.size()) return std::nullopt;
  for (size_t i = 0; i < count; ++i) {
    size_t from = bigEndian(file, kHeader + kEntry * i, 4);
    size_t to = i + 1 < count ? bigEndian(file, kHeader + kEntry * (i + 1), 4) : file.size();
    if (from < dataStart || from > to || to > file.size()) return std::nullopt;
    database.records.emplace_back(file.begin() + static_cast<long>(from), file.begin() + static_cast<long>(to));
  }
  database.data.assign(file.begin() + static_cast<long>(dataStart), file.end());
  return database;
}

// The text runs up to the first NUL, or is the whole record when it has none.
std::string textOf(const Bytes& record) {
  return std::string(reinterpret_cast<const char*>(record.data()), strnlen(reinterpret_cast<const char*>(record.data()), record.size()));
}

// Runs each statement on a connection to the handheld; the first failing
// one's text, or nothing.
std::optional<std::string> runOnHandheld(const std::string& folder, const std::vector<std::string>& statements) {
  ::setenv("KVOE_DATA_SOURCES", ("handheld=" + folder).c_str(), 1);
  SQLHENV env = 0;
  SQLHDBC dbc = 0;
  SQLHSTMT stmt = 0;
  char source[] = "handheld", user[] = "", password[] = "";
  // When the environment cannot be made there is no handle to free yet, so the function returns at
  // once.
  if (SQLAllocEnvVer(&env, KVOE_API_VERSION) != SQL_SUCCESS) return "no engine environment";
  std::optional<std::string> failed;
  // On any failure here the loop below is skipped, but the cleanup still frees every handle that
  // was allocated, since each one stays 0 until it is allocated.
  if (SQLAllocConnectVer(env, &dbc, KVOE_API_VERSION) != SQL_SUCCESS ||
      SQLConnect(dbc, source, SQL_NTS, user, SQL_NTS, password, SQL_NTS) != SQL_SUCCESS ||
      SQLAllocStmtVer(dbc, &stmt, KVOE_API_VERSION) != SQL_SUCCESS) {
    failed = "no connection to the handheld";
  }
  // Only a negative return stops the run, so success with information (1) or no data (100) still
  // counts as passing.
  for (size_t i = 0; !failed && i < statements.size(); ++i) {
    std::string text = statements[i];
    if (SQLExecDirect(stmt, text.data(), SQL_NTS) < 0) failed = statements[i];
    // The cursor is closed after every statement so the same handle can run the next one.
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
  if (stmt != 0) SQLFreeStmt(stmt, SQL_DROP);
  if (dbc != 0) {
    SQLDisconnect(dbc);
    SQLFreeConnect(dbc);
  }
  SQLFreeEnv(env);
  return failed;
}

}  // namespace

// The record count is rounded up. For example, 1100 bytes make (1100+511)/512 = 3 records of 512,
// 512 and 76 bytes, while empty data makes no records.
Bytes backupDatabase(const std::string& name, const Bytes& data) {
  const size_t records = (data.size() + kRecord - 1) / kRecord;
  Bytes file(32, 0);
  // The name is cut to 31 bytes, so the 32-byte field always keeps at least one NUL.
  std::copy_n(name.begin(), std::min<size_t>(name.size(), 31), file.begin());
  appendBigEndian(file, 0x0008, 2);  // attributes: backup
  appendBigEndian(file, 1, 2);       // version
  for (int date = 0; date < 3; ++date) appendBigEndian(file, 0x01000000, 4);
  for (int field = 0; field < 3; ++field) appendBigEndian(file, 0, 4);  // modification, app info, sort info
  file.insert(file.end(), {'D', 'A', 'T', 'A', 'K', 'v', 'o', 'e'});
  appendBigEndian(file, 0, 4);  // unique id seed
  appendBigEndian(file, 0, 4);  // next record list
  appendBigEndian(file, static_cast<uint32_t>(records), 2);
  // The 2-byte gap is counted into the offsets. With 3 records, data starts at 78+24+2 = 104,
  // giving offsets 104, 616 and 1128.
  const size_t dataStart = kHeader + kEntry * records + 2;
  for (size_t i = 0; i < records; ++i) {
    appendBigEndian(file, static_cast<uint32_t>(dataStart + kRecord * i), 4);
    appendBigEndian(file, 0x40, 1);
    // Records carry attribute 0x40 and unique ids 1 to n.
    appendBigEndian(file, static_cast<uint32_t>(i + 1), 3);
  }
  file.insert(file.end(), {0, 0});
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

// The steps run in order: the install queue, then the catalog statements on the handheld, then the
// backups. The first failure returns with ok still false, and lines then ends with its reason.
Report runHotSync(const std::string& user, const std::string& handheldFolder) {
  Report report;
  std::optional<std::string> folder = palm::userFolder(user);
  if (!folder) {
    report.lines.push_back("no Palm user " + user);
    return report;
  }
  const fs::path userPath = desktopPath(*folder);
  const fs::path install = userPath / "Install";
  const fs::path backup = userPath / "Backup";
  std::error_code error;
  // Errors here are ignored, because a folder that cannot be made shows up later when a write
  // fails.
  fs::create_directories(backup, error);
  fs::create_directories(handheldFolder, error);

  std::vector<fs::path> queued;
  // A missing Install folder yields no entries because of the error_code. Names starting with '.'
  // are skipped.
  for (const fs::directory_entry& entry : fs::directory_iterator(install, error)) {
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') queued.push_back(entry.path());
  }
  // The queue is sorted so that installs and report lines come in a fixed order.
  std::sort(queued.begin(), queued.end());
  std::vector<std::pair<std::string, std::string>> catalog;  // table, schema text
  for (const fs::path& path : queued) {
    std::optional<QueuedDatabase> database = parseQueued(readFile(path));
    // Each file is removed before its contents are judged, so even dropped or unreadable files
    // leave the queue.
    fs::remove(path, error);
    if (!database) {
      report.lines.push_back("dropped " + path.filename().string());
      continue;
    }
    const std::string& name = database->name;
    if (name == "KvoeCONFIG") {
      // The records pair up as table name and schema text. An odd last record is ignored, and the
      // catalog keeps their order.
      for (size_t i = 0; i + 1 < database->records.size(); i += 2) {
        catalog.emplace_back(textOf(database->records[i]), textOf(database->records[i + 1]));
      }
    } else if (name.rfind("KRT_", 0) == 0 && name.size() > 6 && name.compare(name.size() - 2, 2, "_i") == 0) {
      const std::string storage = name.substr(0, name.size() - 2);
      // A failed write ends the HotSync, and the queued files not yet reached stay in the Install
      // folder.
      if (!writeFile(fs::path(handheldFolder) / storage, database->data)) {
        report.lines.push_back("cannot write " + storage + " on the handheld");
        return report;
      }
      report.lines.push_back("installed " + storage);
    } else {
      report.lines.push_back("dropped " + path.filename().string());
    }
  }

  std::vector<std::string> statements;
  for (const auto& [table, schema] : catalog) {
    // A table counts as arrived when its storage file exists in the handheld folder, whether it
    // came in this sync or an earlier one.
    bool arrived = fs::exists(fs::path(handheldFolder) / ("KRT_" + table));
    statements.push_back(arrived ? "SELECT * FROM " + table : schema);
    report.lines.push_back((arrived ? "opened " : "created ") + table);
  }
  if (std::optional<std::string> failed = runOnHandheld(handheldFolder, statements)) {
    report.lines.push_back("the handheld refused: " + *failed);
    return report;
  }

  std::vector<std::string> storage;
  for (const fs::directory_entry& entry : fs::directory_iterator(handheldFolder, error)) {
    const std::string name = entry.path().filename().string();
    // Only regular files starting with "KRT_" and containing no '-' are backed up.
    if (entry.is_regular_file() && name.rfind("KRT_", 0) == 0 && name.find('-') == std::string::npos) {
      storage.push_back(name);
    }
  }
  std::sort(storage.begin(), storage.end());
  for (const std::string& name : storage) {
    if (!writeFile(backup / (name + ".pdb"), backupDatabase(name, readFile(fs::path(handheldFolder) / name)))) {
      report.lines.push_back("cannot back up " + name);
      return report;
    }
    report.lines.push_back("backed up " + name + ".pdb");
  }
  // ok is set only after every queued file, catalog statement and backup has succeeded.
  report.ok = true;
  return report;
}

}  // namespace hotsync
