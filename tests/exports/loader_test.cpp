// Library loading by Windows file name, by name and by ordinal, in the
// flavour of the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/loader/loader.h"
#include "common/tchar.h"

namespace {

using Flavour = const char* (*)();
using Answer = int (*)();

// The Windows name is given in mixed case with an upper-case extension. Loading it again in lower
// case must return the same Library.
TEST(Loader, LoadsTheFlavoursLibraryByWindowsName) {
  loader::Library* library = loader::loadLibrary("LoaderTest.DLL");
  ASSERT_NE(library, nullptr) << loader::lastError();
  auto flavour = reinterpret_cast<Flavour>(loader::resolveByName(library, "loaderTestFlavour"));
  ASSERT_NE(flavour, nullptr);
  // The expected flavour depends on TELVAR_FLAVOUR_SUFFIX being empty, the same test the library
  // makes.
  EXPECT_STREQ(flavour(), TELVAR_FLAVOUR_SUFFIX[0] == '\0' ? "desktop" : "ce");
  EXPECT_EQ(loader::loadLibrary("loadertest.dll"), library);
}

TEST(Loader, ResolvesByOrdinalToTheSameEntryPoint) {
  loader::Library* library = loader::loadLibrary("loadertest.dll");
  ASSERT_NE(library, nullptr);
  void* byName = loader::resolveByName(library, "loaderTestAnswer");
  ASSERT_NE(byName, nullptr);
  // Ordinal 7 must give the same entry point as the name loaderTestAnswer. Ordinal 4 must give
  // nothing, and loaderTestHidden must not resolve by name.
  EXPECT_EQ(loader::resolveByOrdinal(library, 7), byName);
  EXPECT_EQ(reinterpret_cast<Answer>(loader::resolveByOrdinal(library, 7))(), 42);
  EXPECT_EQ(loader::resolveByOrdinal(library, 4), nullptr);
  EXPECT_EQ(loader::resolveByName(library, "loaderTestHidden"), nullptr);
}

TEST(Loader, RefusesAnythingButABareName) {
  // Empty names, "..", separators of either kind, drive and UNC prefixes, absolute paths and a
  // ".." inside the name must all be refused.
  const char* refused[] = {"", "..", "../loadertest.dll", "sub/loadertest.dll", "sub\\loadertest.dll",
                           "c:loadertest.dll", "\\\\host\\share\\x.dll", "/tmp/loadertest.dll",
                           "a..b.dll"};
  for (const char* name : refused) {
    EXPECT_FALSE(loader::isBareFileName(name)) << name;
    EXPECT_EQ(loader::loadLibrary(name), nullptr) << name;
  }
  EXPECT_EQ(loader::loadLibrary("nosuchlibrary.dll"), nullptr);
}

TEST(Loader, MapsWindowsNamesToBaseNames) {
  // The expected base name is lower-case and has no ".dll" suffix, whatever its case. A name
  // without an extension stays as it is.
  EXPECT_EQ(loader::baseName("Kvoe.dll"), "kvoe");
  EXPECT_EQ(loader::baseName("KVOE.DLL"), "kvoe");
  EXPECT_EQ(loader::baseName("halvo"), "halvo");
}

}  // namespace
