// Subscription sets and their modes, as the engine keeps them in "CONFIG1".
//
// Three files implement this header, one job each:
// - subscription_modes.cpp: the built-in configuration set, consolidateModes
//   (every set's mode and resume point recomputed from the resume texts of
//   its subscriptions) and the changes of mode the exports ask for;
// - file_subscriptions.cpp: the file subscriptions rebuilt from "FILES1";
// - subscription_sets.cpp: the set and subscription exports of
//   common/telvare.h (telvarGetFirstApp ... telvarSetSubsSyncMode).
#ifndef TELVAR_ENGINE_SUBSCRIPTION_SETS_H
#define TELVAR_ENGINE_SUBSCRIPTION_SETS_H

#include "telvare/engine/config_store.h"
#include "telvare/engine/session.h"

namespace engine {

constexpr const tchar* kConfigJobId = T("configjob");
constexpr const tchar* kConfigEntryId = T("configentry");
constexpr const tchar* kFileEntrySignature = T("fileaentry");

// --- Modes (subscription_modes.cpp) ---

// Adds the configuration set when the store holds none, clears the resume
// state of finished subscriptions (removing finished file subscriptions) and
// recomputes every set's mode and resume point.
void consolidateModes(SyncSession* session);

// Appends the configuration set and its one subscription.
void createConfigJob(SyncSession* session);

// Sets the mode character chosen by flags on the set and, unless the flags
// hold SYNC_MIXED, on its subscriptions. SYNC_RESUME changes nothing.
void applyJobMode(SyncSession* session, RID rid, JobRecord& job, int flags);

// The mode value a front end is given for a set: SYNC_RESUME while it has a
// resume point, else the SyncMode of its character.
int jobModeValue(const JobRecord& job);

// True when the set is the configuration set (its type is "configjob").
bool isConfigJob(const JobRecord& job);

// True when the set matches the set text by type, name or display name,
// as the flags say.
bool jobMatches(const JobRecord& job, text::tstring_view setText, int flags);

// What telvarSetSyncMode does after consolidateModes: the configuration set
// switched by SYNC_NO_CONFIG, then applyJobMode on every set (no set text)
// or on the sets the text names. 0, or -1 when a set text named no set.
int setSyncModeOfSets(SyncSession* session, const tchar* setText, int flags);

// What telvarSetSubsSetSyncMode does after consolidateModes: applyJobMode on
// the set at target, or on every set when target is -1. 0, or -1 when target
// is no set other than the configuration set.
int setSyncModeOfSetAt(SyncSession* session, RID target, int flags);

// What telvarSetSubsSyncMode does: the subscription at rid gets the mode the
// flags choose and an empty resume text. 0, or -1 when rid holds no
// subscription or it could not be written.
int setSyncModeOfSubscriptionAt(SyncSession* session, RID rid, int flags);

// --- File subscriptions (file_subscriptions.cpp) ---

// Removes every file subscription and builds them anew from "FILES1": for
// each new or changed file entry, and each file entry of a set in refresh.
void buildFileSubscriptions(SyncSession* session);

}  // namespace engine

#endif
