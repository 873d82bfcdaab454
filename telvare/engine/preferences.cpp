// The preferences block codec and file: see preferences.h.
#include "telvare/engine/preferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/field_layout.h"
#include "common/text.h"
#include "platform/sys/fault_point.h"
#include "platform/sys/file_replace.h"

namespace engine {

namespace {

constexpr size_t W = sizeof(tchar);

// Offsets of the fields; the 8-bit flavour pads after the device name and at
// the end, the UTF-16 flavour after the flags.
struct Offsets {
  static constexpr size_t version = 0;
  static constexpr size_t blockSize = 4;
  static constexpr size_t reserved = 6;
  static constexpr size_t flags = 30;
  static constexpr size_t deviceName = W == 1 ? 31 : 32;
  static constexpr size_t bufferSize = deviceName + 20 * W + (W == 1 ? 1 : 0);
  static constexpr size_t sessionCounter = bufferSize + 4;
  static constexpr size_t pushTimeout = bufferSize + 8;
  static constexpr size_t receiveTimeout = bufferSize + 12;
  static constexpr size_t deviceId = bufferSize + 16;
  static constexpr size_t userName = deviceId + 56 * W;
  static constexpr size_t password = userName + 256 * W;
  static constexpr size_t queueManagerName = password + 56 * W;
  static constexpr size_t queueName = queueManagerName + 50 * W;
  static constexpr size_t serverAddress = queueName + 30 * W;
  static constexpr size_t serverPath = serverAddress + 50 * W;
  static constexpr size_t pimSyncPath = serverPath + 100 * W;
  static constexpr size_t defaultSubscriptionSet = pimSyncPath + 100 * W;
  static constexpr size_t end = defaultSubscriptionSet + 20 * W;
};

static_assert(Offsets::bufferSize == (W == 1 ? 52 : 72));
static_assert(Offsets::deviceId == (W == 1 ? 68 : 88));
static_assert(Offsets::userName == (W == 1 ? 124 : 200));
static_assert(Offsets::password == (W == 1 ? 380 : 712));
static_assert(Offsets::queueManagerName == (W == 1 ? 436 : 824));
static_assert(Offsets::serverAddress == (W == 1 ? 516 : 984));
static_assert(Offsets::defaultSubscriptionSet == (W == 1 ? 766 : 1484));
static_assert(Offsets::end + (W == 1 ? 2 : 0) == kPreferencesBlockSize);

// Names every field of the block once, at its offset (common/field_layout.h):
// encoding, decoding and the check below all walk it.
struct PreferencesLayout {
  static constexpr size_t kSize = kPreferencesBlockSize;
  template <typename Walker, typename Block>
  static constexpr void walk(Walker& w, Block& b) {
    w.integer(Offsets::version, b.version);
    w.integer(Offsets::blockSize, b.blockSize);
    w.raw(Offsets::reserved, b.reserved);
    w.integer(Offsets::flags, b.flags);
    if constexpr (W != 1) w.zeros(Offsets::deviceName - 1, 1);  // padding
    w.text(Offsets::deviceName, b.deviceName);
    if constexpr (W == 1) w.zeros(Offsets::bufferSize - 1, 1);  // padding
    w.integer(Offsets::bufferSize, b.bufferSize);
    w.integer(Offsets::sessionCounter, b.sessionCounter);
    w.integer(Offsets::pushTimeout, b.pushTimeout);
    w.integer(Offsets::receiveTimeout, b.receiveTimeout);
    w.text(Offsets::deviceId, b.deviceId);
    w.text(Offsets::userName, b.userName);
    w.text(Offsets::password, b.password);
    w.text(Offsets::queueManagerName, b.queueManagerName);
    w.text(Offsets::queueName, b.queueName);
    w.text(Offsets::serverAddress, b.serverAddress);
    w.text(Offsets::serverPath, b.serverPath);
    w.text(Offsets::pimSyncPath, b.pimSyncPath);
    w.text(Offsets::defaultSubscriptionSet, b.defaultSubscriptionSet);
    if constexpr (W == 1) w.zeros(Offsets::end, 2);  // padding
  }
};

static_assert(field_layout::coversExactly<PreferencesLayout, PreferencesBlock>());

template <size_t N>
void setText(tchar (&field)[N], const char* value) {
  text::copyBounded(field, N, text::fromNarrow(value).c_str());
}

}  // namespace

PreferencesBytes encodePreferences(const PreferencesBlock& block) {
  PreferencesBytes out{};
  field_layout::encode<PreferencesLayout>(block, out.data());
  return out;
}

PreferencesBlock decodePreferences(const uint8_t* data, size_t size) {
  PreferencesBytes in{};
  std::memcpy(in.data(), data, size < in.size() ? size : in.size());
  PreferencesBlock block{};
  field_layout::decode<PreferencesLayout>(in.data(), block);
  return block;
}

PreferencesBlock defaultPreferences() {
  PreferencesBlock b{};
  b.version = kPreferencesVersion;
  b.blockSize = static_cast<uint16_t>(kPreferencesBlockSize);
  setText(b.deviceName, W == 1 ? "7" : "2");
  b.bufferSize = 512;
  b.sessionCounter = 0;
  b.pushTimeout = 60;
  b.receiveTimeout = 60;
  setText(b.queueName, "CONFIGSYNC");
  setText(b.serverAddress, "127.0.0.1:8080");
  b.flags = PREFS_SAVE_PASSWORD;
  // The queue manager name derives from the default server address, with its
  // first ':' turned into '_'.
  setText(b.queueManagerName, "QORV_127.0.0.1_8080_RDb");
  setText(b.serverPath, "/kvoe/kvoerdb");
  setText(b.pimSyncPath, "/kvoe/pimSync");
  return b;
}

PreferencesRead readPreferencesFile(const std::string& path, PreferencesBlock& block) {
  block = PreferencesBlock{};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? PreferencesRead::kMissing : PreferencesRead::kUnreadable;
  PreferencesBytes buffer{};
  size_t have = 0;
  while (have < buffer.size()) {
    ssize_t n = ::read(fd, buffer.data() + have, buffer.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return PreferencesRead::kUnreadable;
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  ::close(fd);
  block = decodePreferences(buffer.data(), have);
  explicit_bzero(buffer.data(), buffer.size());
  return PreferencesRead::kRead;
}

bool writePreferencesFile(const std::string& path, const PreferencesBlock& block) {
  PreferencesBytes bytes = encodePreferences(block);
  // An unsaved password lives in the session only: its field is written as zeros.
  if ((block.flags & PREFS_SAVE_PASSWORD) == 0) {
    std::memset(bytes.data() + Offsets::password, 0, sizeof block.password);
  }
  // The file may hold the password: a new one is its owner's alone, and a
  // replaced one keeps the mode it was given.
  ReplacementFile file;
  bool ok = file.create(path, NewFileMode::OwnerOnly) &&
            file.write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  explicit_bzero(bytes.data(), bytes.size());
  faultPoint("prefs-temp-written");
  // Synced, then renamed over the old file: a process or a machine that
  // stops at any point leaves the old file or the new one, never a short
  // one, and a session number once written is never handed out again.
  return ok && file.commit();
}

}  // namespace engine
