// The subscription's tables: created, dropped and checked from the table and
// index records of "MISC1", listed in the state's table list, and
// reorganised when the adapter closes.
#ifndef TELVAR_ADAPTERS_FENWAR_TABLE_SETUP_H
#define TELVAR_ADAPTERS_FENWAR_TABLE_SETUP_H

#include <cstdint>

#include "adapters/fenwar/sync_state.h"

namespace fenwar {

// Walks "MISC1" and sets up every table and index record of the state's
// entry id, the table records in store order, then the index records in
// store order (the table list is emptied first):
// - a table record's name must be a plain identifier (isPlainTableName);
//   any other is reported (code 1, counted) and skipped, untouched;
// - a definition that is to run must be one CREATE TABLE of the record's
//   own table, or (an index record) one CREATE [UNIQUE] INDEX on a table
//   the walk has listed (definition_check.h); any other is reported (code
//   1, counted) and the record skipped: nothing of it runs, nor the drop;
// - status 'D' drops the table (refresh or not) and removes the record;
//   'N' and 'U' (and every status but 'D' in a refresh that is not resumed)
//   drop and create it from the record's text; a resumed synchronize asks
//   whether the table holds changed rows and, when it does, restarts the
//   subscription (resumeState 0);
// - an index record's text is run for 'N' and 'U' (and in a refresh), and
//   for any status but 'D' when the table it names after "on" was
//   recreated in this walk (a drop takes a table's indexes with it); an
//   existing change-marker index (isDirtyIndex) is not an error;
// - after a set-up 'N' and 'U' become 'O' in the store; every listed
//   table (not 'D') joins the table list with the options of its record.
// The first failure (reported) ends the walk: -1. A store that cannot be
// opened holds no records. REQUIRES: a connection.
int loadTableDefinitions(DatabaseSyncState& state);

// True for a name the engine takes as a plain table name: 1 to 24 ASCII
// letters, digits and '_', '$', '#', '@', beginning with a letter, '_',
// '#' or '@'. Only such names are put into SQL texts.
bool isPlainTableName(text::tstring_view name);

// True when the index name begins with "KRTIX" and its text holds "$dirty"
// at one of its '$' characters (both without regard to case): one of the
// adapter's own change-marker indexes.
bool isDirtyIndex(text::tstring_view name, text::tstring_view createText);

// Adds a table to the list (which grows by kTableListStep entries); -1 after
// reporting "out of memory (appendTableName)" (code -2).
int appendTableName(DatabaseSyncState& state, text::tstring_view name, int16_t options);

// Runs "reorg table <name> 50 6000" for every listed table (traced, results
// not checked). Nothing without tables or without a statement.
void reorgTables(DatabaseSyncState& state);

}  // namespace fenwar

#endif
