// The preferences block codec and file: see preferences.h.
#include "telvare/engine/preferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/byte_fields.h"
#include "common/text.h"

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

// Names every field of the block once, at its offset; encoding and decoding
// both walk it.
template <typename Codec, typename Block>
void preferencesLayout(Codec& c, Block& b) {
  c.u32(Offsets::version, b.version);
  c.u16(Offsets::blockSize, b.blockSize);
  c.raw(Offsets::reserved, b.reserved);
  c.u8(Offsets::flags, b.flags);
  c.text(Offsets::deviceName, b.deviceName);
  c.u32(Offsets::bufferSize, b.bufferSize);
  c.i32(Offsets::sessionCounter, b.sessionCounter);
  c.i32(Offsets::pushTimeout, b.pushTimeout);
  c.i32(Offsets::receiveTimeout, b.receiveTimeout);
  c.text(Offsets::deviceId, b.deviceId);
  c.text(Offsets::userName, b.userName);
  c.text(Offsets::password, b.password);
  c.text(Offsets::queueManagerName, b.queueManagerName);
  c.text(Offsets::queueName, b.queueName);
  c.text(Offsets::serverAddress, b.serverAddress);
  c.text(Offsets::serverPath, b.serverPath);
  c.text(Offsets::pimSyncPath, b.pimSyncPath);
  c.text(Offsets::defaultSubscriptionSet, b.defaultSubscriptionSet);
}

struct Encoder {
  uint8_t* out;
  void u32(size_t at, uint32_t v) { bytes::putU32(out + at, v); }
  void u16(size_t at, uint16_t v) { bytes::putU16(out + at, v); }
  void i32(size_t at, int32_t v) { bytes::putI32(out + at, v); }
  void u8(size_t at, uint8_t v) { out[at] = v; }
  template <size_t N>
  void raw(size_t at, const uint8_t (&field)[N]) { std::memcpy(out + at, field, N); }
  template <size_t N>
  void text(size_t at, const tchar (&field)[N]) { bytes::putText(out + at, field, N); }
};

struct Decoder {
  const uint8_t* in;
  void u32(size_t at, uint32_t& v) { v = bytes::getU32(in + at); }
  void u16(size_t at, uint16_t& v) { v = bytes::getU16(in + at); }
  void i32(size_t at, int32_t& v) { v = bytes::getI32(in + at); }
  void u8(size_t at, uint8_t& v) { v = in[at]; }
  template <size_t N>
  void raw(size_t at, uint8_t (&field)[N]) { std::memcpy(field, in + at, N); }
  template <size_t N>
  void text(size_t at, tchar (&field)[N]) { bytes::getText(in + at, field, N); }
};

template <size_t N>
void setText(tchar (&field)[N], const char* value) {
  text::copyBounded(field, N, text::fromNarrow(value).c_str());
}

template <size_t N>
void terminate(tchar (&field)[N]) {
  field[N - 1] = 0;
}

}  // namespace

PreferencesBytes encodePreferences(const PreferencesBlock& block) {
  PreferencesBytes out{};
  Encoder encoder{out.data()};
  preferencesLayout(encoder, block);
  return out;
}

PreferencesBlock decodePreferences(const uint8_t* data, size_t size) {
  PreferencesBytes in{};
  std::memcpy(in.data(), data, size < in.size() ? size : in.size());
  PreferencesBlock block{};
  Decoder decoder{in.data()};
  preferencesLayout(decoder, block);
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

void terminateTextFields(PreferencesBlock& b) {
  terminate(b.deviceName);
  terminate(b.deviceId);
  terminate(b.userName);
  terminate(b.password);
  terminate(b.queueManagerName);
  terminate(b.queueName);
  terminate(b.serverAddress);
  terminate(b.serverPath);
  terminate(b.pimSyncPath);
  terminate(b.defaultSubscriptionSet);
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
  std::string temporary = path + ".XXXXXX";
  int fd = ::mkstemp(temporary.data());
  bool ok = fd >= 0;
  size_t written = 0;
  while (ok && written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else written += static_cast<size_t>(n);
  }
  explicit_bzero(bytes.data(), bytes.size());
  // The rename replaces the file whole: a process that dies at any point
  // leaves the old file or the new one, never a short one. (No fsync: the
  // file is written at every exchange series, and the journalling of the
  // file system already orders a replacing rename after its data.)
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) ok = false;
  if (!ok && fd >= 0) ::unlink(temporary.c_str());
  return ok;
}

}  // namespace engine
