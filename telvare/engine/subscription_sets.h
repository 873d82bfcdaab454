// Subscription sets and their modes: the built-in configuration set, the
// file subscriptions rebuilt from "FILES1", and consolidateModes, which
// recomputes every set's mode and resume point from the resume texts of its
// subscriptions.
#ifndef TELVAR_ENGINE_SUBSCRIPTION_SETS_H
#define TELVAR_ENGINE_SUBSCRIPTION_SETS_H

#include "telvare/engine/config_store.h"
#include "telvare/engine/session.h"

namespace engine {

constexpr const tchar* kConfigJobId = T("configjob");
constexpr const tchar* kConfigEntryId = T("configentry");
constexpr const tchar* kFileEntrySignature = T("fileaentry");

// Adds the configuration set when the store holds none, clears the resume
// state of finished subscriptions (removing finished file subscriptions) and
// recomputes every set's mode and resume point.
void consolidateModes(SyncSession* session);

// Appends the configuration set and its one subscription.
void createConfigJob(SyncSession* session);

// Removes every file subscription and builds them anew from "FILES1": for
// each new or changed file entry, and each file entry of a set in refresh.
void buildFileSubscriptions(SyncSession* session);

// Sets the mode character chosen by flags on the set and, unless the flags
// hold SYNC_MIXED, on its subscriptions. SYNC_RESUME changes nothing.
void applyJobMode(SyncSession* session, RID rid, JobRecord& job, int flags);

// The mode character that flags choose: 'M', 'S', 'R' or 'N'.
tchar modeCharacter(int flags);

// True when the set is the configuration set (its type is "configjob").
bool isConfigJob(const JobRecord& job);

// True when the set matches the set text by type, name or display name,
// as the flags say.
bool jobMatches(const JobRecord& job, text::tstring_view setText, int flags);

}  // namespace engine

#endif
