// A HotSync simulator for the Palm table tools' tests and for trying the
// tools by hand.
//
// One HotSync of a Palm desktop user (platform/palm's folder) with a
// "handheld" that is a folder of the device database engine's storage
// files:
//
// 1. Every database queued in the user's Install folder is carried to the
//    handheld and taken out of the queue. A table database "KRT_<X>_i" lands
//    as the storage file "KRT_<X>" (its records are the file's pages); the
//    catalog database "KvoeCONFIG" names tables with their schema texts.
//    Other queued files are taken out and dropped.
// 2. The handheld's engine takes each table of the catalog in: a table whose
//    files arrived is opened (which enters it into the engine's catalog
//    tables), any other is created from its schema text.
// 3. Every storage file of the handheld is backed up as HotSync does: the
//    database named as the file, records of 512 bytes (the last may be
//    short), the 2-byte gap after the record list, in the user's Backup
//    folder as the name followed by ".pdb".
//
// The database bytes are read and written here on their own, not through
// the tools' code, so the tests check one against the other.
#ifndef TELVAR_TESTS_PALM_HOTSYNC_H
#define TELVAR_TESTS_PALM_HOTSYNC_H

#include <string>
#include <vector>

namespace hotsync {

struct Report {
  bool ok = false;
  std::vector<std::string> lines;  // what was done, or why it failed
};

// Runs one HotSync of the user with the handheld folder (a Linux path, made
// when missing).
Report runHotSync(const std::string& user, const std::string& handheldFolder);

// A database file as HotSync backs one up: the name, and the data cut into
// 512-byte records.
std::vector<unsigned char> backupDatabase(const std::string& name, const std::vector<unsigned char>& data);

}  // namespace hotsync

#endif
