// The run loop: telvarGo walks the subscription sets of "CONFIG1" and runs
// the subscriptions of each through the subscription host, reporting to the
// front end's listener; and the run state that the host and the exchange
// loops read and set.
#ifndef TELVAR_ENGINE_RUN_H
#define TELVAR_ENGINE_RUN_H

#include "telvare/engine/session.h"

namespace engine {

// The run is stopping in the states canceled, ended, set failed and aborted.
bool isRunStopping(const SyncSession* session);
// The run is over in the states canceled, ended, finished and aborted.
bool isRunOver(const SyncSession* session);

// Sets the run state. A canceled run stays canceled: a failure reported after
// the cancel does not replace it.
void setRunState(SyncSession* session, RunState state);

// Asks the listener whether to cancel (values[0] = waitMs). True when the
// run is to stop; a cancel is reported with status 333 and sets
// RUN_CANCELED. An already canceled run answers true without asking.
bool pollCancel(SyncSession* session, int waitMs);

}  // namespace engine

#endif
