// The record of a set's renames: see rename_journal.h.
#include "tools/quenby/rename_journal.h"

#include <algorithm>
#include <iterator>

#include "platform/kvoe/storage_files.h"
#include "platform/sys/file_replace.h"
#include "tools/quenby/palm_tool.h"

namespace palmtools {

namespace {

// parseJournal accepts only text whose first line is exactly this.
constexpr std::string_view kFirstLine = "palmtools rename journal 1";
// The marks of platform/sys's rule for the names runs make and remove.
constexpr std::string_view kNewMark = kTemporaryMark;
constexpr std::string_view kOldMark = kKeptMark;
constexpr size_t kMaxFileNameLength = 200;  // a tool file's name with room for the marks

// True when `name` is `target` followed by a companion suffix.
bool isCompanionOf(std::string_view name, std::string_view target) {
  // The name must be strictly longer than the target, so a target is never its own companion. The
  // rest must equal one of kvoe::kSideFileSuffixes exactly.
  if (name.size() <= target.size() || name.substr(0, target.size()) != target) return false;
  std::string_view suffix = name.substr(target.size());
  return std::any_of(std::begin(kvoe::kSideFileSuffixes), std::end(kvoe::kSideFileSuffixes),
                     [&](const char* known) { return suffix == known; });
}

// A tool file's name followed by a companion suffix.
bool isToolCompanionName(std::string_view name) {
  for (const char* suffix : kvoe::kSideFileSuffixes) {
    std::string_view known(suffix);
    // The part before the suffix must itself pass isToolFileName, so a known suffix on any other
    // name does not count.
    if (name.size() > known.size() && name.substr(name.size() - known.size()) == known &&
        isToolFileName(name.substr(0, name.size() - known.size()))) {
      return true;
    }
  }
  return false;
}

// The words of one line split at single blanks.
std::vector<std::string_view> wordsOf(std::string_view line) {
  std::vector<std::string_view> words;
  size_t start = 0;
  for (;;) {
    // Blanks are not merged: two blanks in a row give an empty word, and a trailing blank gives an
    // empty last word. Example: "file a b -" gives four words, "file a  b -" gives five, so
    // parseJournal rejects the second.
    size_t blank = line.find(' ', start);
    words.push_back(line.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start));
    if (blank == std::string_view::npos) return words;
    start = blank + 1;
  }
}

}  // namespace

bool isToolFileName(std::string_view name) {
  // The catalog database is the only accepted name not starting with "KRT_".
  if (name == "KvoeCONFIG.pdb") return true;
  if (name.size() > kMaxFileNameLength || name.substr(0, 4) != "KRT_") return false;
  std::string_view table = name.substr(4);
  // ".pdb" is cut once, so a storage file "KRT_T" and a database "KRT_T_i.pdb" both pass when the
  // rest ("T", "T_i") is a plain table name. "KRT_.pdb" keeps ".pdb" as its table.
  if (table.size() > 4 && table.substr(table.size() - 4) == ".pdb") table.remove_suffix(4);
  return isPlainTableName(table);
}

bool isLeftoverBase(std::string_view base) {
  // A leftover's base is a tool file, a tool file with a companion suffix, or the journal file
  // itself.
  return isToolFileName(base) || isToolCompanionName(base) || base == kJournalFileName;
}

bool isLeftoverName(std::string_view name) {
  for (std::string_view mark : {kNewMark, kOldMark}) {
    // Each mark is tried in turn. The base is the name without the mark and the unique suffix, and
    // the first mark that isMarkedName confirms decides the answer.
    if (name.size() <= mark.size() + kUniqueSuffixLength) continue;
    const std::string_view base = name.substr(0, name.size() - mark.size() - kUniqueSuffixLength);
    if (isMarkedName(name, base, mark)) return isLeftoverBase(base);
  }
  return false;
}

std::string lockedTable(const RenameJournal& journal) {
  // A recorded table wins; with neither a table nor files the answer is empty.
  if (!journal.table.empty() || journal.files.empty()) return journal.table;
  const std::string& first = journal.files.front().target;
  // A first target like "KRT_T" gives "T"; "KRT_T_i.pdb" or "KvoeCONFIG.pdb" gives empty.
  if (first.starts_with("KRT_") && !first.ends_with(".pdb")) return first.substr(4);
  return "";
}

std::string formatJournal(const RenameJournal& journal) {
  std::string text(kFirstLine);
  text += journal.direction == RenameJournal::Direction::Forward ? "\nforward\n" : "\nback\n";
  if (!journal.table.empty()) text += "table " + journal.table + "\n";
  for (const JournalFile& file : journal.files) {
    // An empty kept name is written as "-", which parseJournal reads back as empty.
    text += "file " + file.target + " " + file.temporary + " " + (file.kept.empty() ? "-" : file.kept) + "\n";
    for (const auto& [companion, kept] : file.companions) text += "companion " + companion + " " + kept + "\n";
  }
  return text + "end\n";
}

std::optional<RenameJournal> parseJournal(std::string_view text) {
  // Because the text must end in '\n', every find below succeeds and "end" is a complete line. A
  // cut-off journal fails here or at the "end" check.
  if (text.size() > kMaxJournalSize || text.empty() || text.back() != '\n') return std::nullopt;
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (lines.size() < 3 || lines.front() != kFirstLine || lines.back() != "end") return std::nullopt;
  RenameJournal journal;
  if (lines[1] == "back") {
    journal.direction = RenameJournal::Direction::Back;
  } else if (lines[1] != "forward") {
    return std::nullopt;
  }
  size_t first = 2;
  // A table line is recognised only as the third line; a "table" line anywhere later falls to the
  // final else and rejects the whole journal.
  if (std::vector<std::string_view> words = wordsOf(lines[2]); words.size() == 2 && words[0] == "table") {
    if (!isPlainTableName(words[1])) return std::nullopt;
    journal.table = words[1];
    first = 3;
  }
  // The bound i + 1 < lines.size() leaves out the final "end" line.
  for (size_t i = first; i + 1 < lines.size(); ++i) {
    std::vector<std::string_view> words = wordsOf(lines[i]);
    if (words.size() == 4 && words[0] == "file") {
      const std::string_view target = words[1];
      // The temporary name must carry the new mark for this target, and kept is "-" or carries the
      // old mark. Files are capped at kMaxJournalFiles, and a repeated target rejects the journal.
      if (!isToolFileName(target) || !isMarkedName(words[2], target, kNewMark) ||
          (words[3] != "-" && !isMarkedName(words[3], target, kOldMark)) || journal.files.size() == kMaxJournalFiles ||
          std::any_of(journal.files.begin(), journal.files.end(),
                      [&](const JournalFile& file) { return file.target == target; })) {
        return std::nullopt;
      }
      journal.files.push_back(JournalFile{std::string(target), std::string(words[2]),
                                          words[3] == "-" ? std::string() : std::string(words[3]), {}});
    } else if (words.size() == 3 && words[0] == "companion" && !journal.files.empty()) {
      JournalFile& file = journal.files.back();
      if (!isCompanionOf(words[1], file.target) || !isMarkedName(words[2], words[1], kOldMark) ||
          std::any_of(file.companions.begin(), file.companions.end(),
                      [&](const auto& companion) { return companion.first == words[1]; })) {
        return std::nullopt;
      }
      file.companions.emplace_back(std::string(words[1]), std::string(words[2]));
    } else {
      return std::nullopt;
    }
  }
  return journal;
}

}  // namespace palmtools
