// buildRequest and the copies of the password it makes (the credential
// bytes, their base64 text, the Digest input, a head that grows): no block
// that goes back to the heap while a head is built may still hold the
// password in any of those forms. The program replaces the global operator
// new and delete, so that every freed block can be searched before it goes.
#include <gtest/gtest.h>
#include <malloc.h>
#include <string.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "telvare/request/base64.h"
#include "telvare/request/request.h"
#include "tests/request/orders_request.h"

namespace {

// What the replaced delete looks for while a test watches; it allocates
// nothing of its own.
struct Watch {
  bool on = false;
  const std::vector<std::string>* needles = nullptr;
  std::vector<bool>* seen = nullptr;
};
Watch watch;

void search(const void* block, size_t size) {
  for (size_t i = 0; i < watch.needles->size(); ++i) {
    const std::string& needle = (*watch.needles)[i];
    if (memmem(block, size, needle.data(), needle.size()) != nullptr) (*watch.seen)[i] = true;
  }
}

}  // namespace

void* operator new(size_t size) {
  void* block = std::malloc(size != 0 ? size : 1);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void operator delete(void* block) noexcept {
  if (block != nullptr && watch.on) search(block, malloc_usable_size(block));
  std::free(block);
}

void operator delete(void* block, size_t) noexcept { operator delete(block); }

namespace {

using request::buildRequest;
using request::RequestValues;

// The bytes that the head and the Digest hash use for a credential text.
std::string wireBytes(text::tstring_view value) {
  std::string bytes;
  for (tchar unit : value) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    if (sizeof(tchar) == 2) bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
  }
  return bytes;
}

// Longer than any text kept inside a string object, as long as the field
// allows: the copies go to the heap.
const text::tstring kEntryPassword = T("Entry-Pw-0123456789-abcdefghijklmnopqrstuvwxyz-ABCDEFGH");
const text::tstring kPrefsPassword = T("Prefs-Pw-9876543210-zyxwvutsrqponmlkjihgfedcba-HGFEDCBA");

// The orders subscription with the given credentials, encrypting.
RequestValues values(ExchangeKind kind, int digest, bool entryCredentials, text::tstring_view user) {
  RequestValues v = orders(kind);
  v.entryUser = entryCredentials ? user : text::tstring_view();
  v.entryPassword = entryCredentials ? text::tstring_view(kEntryPassword) : text::tstring_view();
  v.prefsUser = user;
  v.prefsPassword = kPrefsPassword;
  v.digest = digest;
  v.encryption = 1;
  return v;
}

TEST(RequestSecrets, NoFreedBlockHoldsThePassword) {
  ASSERT_EQ(kEntryPassword.size(), size_t{request::MAX_PASSWORD_CHARS});
  const struct {
    const char* name;
    ExchangeKind kind;
    int digest;
    bool entryCredentials;
  } cases[] = {
      {"get key", EXCHANGE_GET_KEY, 0, true},
      {"get key with Digest", EXCHANGE_GET_KEY, 1, true},
      {"push with Digest", EXCHANGE_PUSH, 1, true},
      {"pull with Digest, no response kept", EXCHANGE_PULL, 1, true},
      {"get key, the preferences' password", EXCHANGE_GET_KEY, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string password = wireBytes(c.entryCredentials ? kEntryPassword : kPrefsPassword);
    const std::vector<std::string> needles = {password, request::base64Encode(password.data(), password.size())};
    const char* forms[] = {"the password's bytes", "the password's base64 text"};
    // Every length of user name, so that the head grows at every point of
    // its credential lines in one of them.
    for (size_t userLength = 0; userLength <= request::MAX_USER_CHARS; ++userLength) {
      const text::tstring user(userLength, T('u'));
      std::vector<bool> seen(needles.size(), false);
      RequestValues v = values(c.kind, c.digest, c.entryCredentials, user);
      std::string head;
      watch = Watch{true, &needles, &seen};
      head = buildRequest(v);
      watch.on = false;
      for (size_t i = 0; i < needles.size(); ++i) {
        EXPECT_FALSE(seen[i]) << forms[i] << " in a freed block, user name of " << userLength;
      }
      // The head itself does carry the password's base64 text to a key
      // request, and the Digest response was made: the case did what it
      // names.
      EXPECT_EQ(head.find(needles[1]) != std::string::npos, c.kind == EXCHANGE_GET_KEY);
      EXPECT_EQ(head.find("response=\"") != std::string::npos, c.digest == 1);
      if (HasFailure()) return;
    }
  }
}

}  // namespace
