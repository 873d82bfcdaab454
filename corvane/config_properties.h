// The property maps of a configuration reply turned into fresh records.
//
// A record of a section comes as a PROPERTY_MAP element whose children are
// its properties: every child with a "name" attribute, whose value is the
// text of the first child of its first child (a property without that text
// is passed over). Property names are compared exactly; a property this
// system does not know is ignored. Each parser starts from a record that
// holds only its defaults, copies every known value into its field and cuts
// a value too long for the field, reporting "KRTC104E: String is too long"
// through the handle for each such value.
#ifndef TELVAR_CORVANE_CONFIG_PROPERTIES_H
#define TELVAR_CORVANE_CONFIG_PROPERTIES_H

#include "corvane/config_sync_state.h"
#include "common/corvane.h"
#include "common/dorrit.h"

namespace corvane {

// A record parsed from a property map. `modeSent` tells whether the map
// carried a mode that was taken (jobs and adapter entries).
template <typename Record>
struct Parsed {
  Record record{};
  bool modeSent = false;
};

// Defaults: kind 'J', mode unset (0), mark 0, resumeRID -1. "mode" is taken
// only as one of 'R', 'S', 'N'.
Parsed<JobRecord> parseJob(ConfigSyncState& state, Node* propertyMap);
// Defaults: kind 'E', mode unset, mark 0, origin '2', order 0, the engine's
// fields empty. "order" is read as a decimal number, held to 16 bits.
Parsed<AdapterEntryRecord> parseAdapterEntry(ConfigSyncState& state, Node* propertyMap);
// Defaults: type "table", status 'N', mark 0.
Parsed<MiscRecord> parseMisc(ConfigSyncState& state, Node* propertyMap);
// Defaults: fileKind 'D', status 'O' (none sent), mark 0. "status" is taken
// only as one of 'U', 'N'.
Parsed<FileEntryRecord> parseFileEntry(ConfigSyncState& state, Node* propertyMap);

}  // namespace corvane

#endif
