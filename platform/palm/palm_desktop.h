// The Palm desktop's two libraries as programs bind them: INSTAIDE.dll
// (user list, user folders, HotSync install queue; bound by ordinal) and
// PalmUser.dll (the user list; bound by name).
//
// The entry points are plain C functions of the stand-in libraries built in
// this folder (libinstaide.so, libpalmuser.so). Callers never link them:
// they bind them at start through platform/loader with bindInstAide or
// bindPalmUser, and a program that cannot bind them does not start.
#ifndef TELVAR_PLATFORM_PALM_DESKTOP_H
#define TELVAR_PLATFORM_PALM_DESKTOP_H

extern "C" {
// Number of Palm desktop users (0 or more); negative on failure.
typedef int (*InstAideUserCountFn)(void);
// Copies user `index`'s name (0-based), NUL-terminated, into `name`, which
// holds *size bytes. 0, or negative when there is no such user or the name
// does not fit (the buffer then holds an empty text).
typedef int (*InstAideUserNameFn)(int index, char* name, int* size);
// Copies the user's folder (a desktop path, no trailing separator) into
// `folder`, which holds *size bytes. 0, or negative for a user that is not
// listed or a folder that does not fit (an empty text then).
typedef int (*InstAideUserDirectoryFn)(const char* user, char* folder, int* size);
// Queues a copy of the file at `path` (a desktop path) for the user's next
// HotSync: it lies under its own file name in the user's "Install" folder.
// kInstallQueued, kAlreadyQueued (nothing changed) or another value on
// failure.
typedef int (*InstAideInstallFileFn)(const char* user, const char* path);
// Takes the queued file of that name out of the install folder; only the
// file name of `fileOrPath` counts. 0, or another value when not removed.
typedef int (*InstAideRemoveFileFn)(const char* user, const char* fileOrPath);

// Number of Palm desktop users.
typedef int (*NumberUsersFn)(void);
// Fills one slot per user (kUserSlotSize bytes, NUL-terminated name), in
// the order NumberUsers counts them, at most kUserSlots; the number of
// slots filled, negative on failure.
typedef int (*GetUserListFn)(char (*slots)[500]);
}

namespace palm {

// The ordinals of INSTAIDE.dll.
enum InstAideOrdinal {
  kUserCountOrdinal = 101,
  kUserNameOrdinal = 102,
  kInstallFileOrdinal = 103,
  kRemoveFileOrdinal = 106,
  kUserDirectoryOrdinal = 300,
};

// Results of InstAideInstallFile and InstAideRemoveFile.
enum InstAideResult {
  kInstallQueued = 0,
  kRemoved = 0,
  kInstAideFailed = -1,
  kAlreadyQueued = -512,
};

// GetUserList's slots: room for kUserSlots users of kUserSlotSize bytes.
constexpr int kUserSlotSize = 500;
constexpr int kUserSlots = 500;

struct InstAide {
  InstAideUserCountFn userCount = nullptr;
  InstAideUserNameFn userName = nullptr;
  InstAideUserDirectoryFn userDirectory = nullptr;
  InstAideInstallFileFn installFile = nullptr;
  InstAideRemoveFileFn removeFile = nullptr;
};

struct PalmUser {
  NumberUsersFn numberUsers = nullptr;
  GetUserListFn getUserList = nullptr;
};

// Loads "INSTAIDE.dll" and resolves its five entry points by ordinal. False
// (and `aide` unchanged) when the library or one entry point is missing.
bool bindInstAide(InstAide* aide);

// Loads "PalmUser.dll" and resolves its two entry points by name. False
// (and `user` unchanged) when the library or one entry point is missing.
bool bindPalmUser(PalmUser* user);

}  // namespace palm

#endif
