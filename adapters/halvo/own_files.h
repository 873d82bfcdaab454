// The client's own files, which no target may name, and the device
// database's folders, which no target may enter: the sync server names the
// target, and a target that reached one of them would overwrite or cut the
// client's settings, stores, log, keys or tables.
//
// The client's own files are the engine's (common/engine_files.h: the
// preferences, the three record stores, the log, the key store and the
// folder lock) in the engine's data folder, the adapter's positions file
// in its data folder, and (desktop flavour) the user's key container. A
// name in the target's folder is one of them when the folder is that file's
// folder (the same folder on disk, however the target spells its path) and
// the name is the file's name without regard to ASCII case (a folder that
// folds case would take "config1" for "CONFIG1"), or when the name is
// already another name of that file (a hard link).
//
// A folder of the device database is one that holds the database engine's
// catalog (platform/kvoe/storage_files.h), which every folder a data source
// maps to holds from its first connection on, whatever the data source
// settings say; and no target anywhere is named like a storage file of the
// engine ("KRT_..."), so that a database folder that a walk starts in (the
// CE flavour's device root is the default CE data source) keeps its tables
// too.
#ifndef TELVAR_HALVO_OWN_FILES_H
#define TELVAR_HALVO_OWN_FILES_H

#include <string>

namespace halvo {

// True when the open folder (a descriptor) is a folder of the device
// database.
bool isDatabaseFolder(int folder);

// True when `name` in the open folder is one of the client's own files, or
// is named like a storage file of the device database.
bool isOwnFile(int folder, const std::string& name);

}  // namespace halvo

#endif
