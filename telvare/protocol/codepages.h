// The names of the protocol vocabulary and their lookups, for the engine's
// folders: they live in common/codepage_names.h, which the remote query
// agent includes as well.
#ifndef TELVAR_PROTOCOL_CODEPAGES_H
#define TELVAR_PROTOCOL_CODEPAGES_H

#include "common/codepage_names.h"

#endif
