// The shared-library loader with a small library built beside the tests.

#include <gtest/gtest.h>

#include "platform/shared_library.h"

namespace tr::platform {
namespace {

// Opens the library built beside the tests, casts the looked-up address to the int-from-int type
// of tr_test_library_twice, and checks that it doubles: 21 gives 42.
TEST(SharedLibrary, OpensFindsSymbolsAndCloses) {
  SharedLibrary lib;
  ASSERT_TRUE(lib.open(TR_TEST_LIBRARY)) << SharedLibrary::last_error();
  auto* answer = reinterpret_cast<int (*)(int)>(lib.symbol("tr_test_library_twice"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(21), 42);
  EXPECT_EQ(lib.symbol("no_such_symbol"), nullptr);

  // Moving hands over the open handle. The moved-from object then reports closed, and after close
  // a lookup gives null instead of an old address.
  SharedLibrary moved = std::move(lib);
  EXPECT_FALSE(lib.is_open());
  EXPECT_TRUE(moved.is_open());
  moved.close();
  EXPECT_FALSE(moved.is_open());
  EXPECT_EQ(moved.symbol("tr_test_library_twice"), nullptr);
}

TEST(SharedLibrary, MissingOrForeignFilesDoNotOpen) {
  SharedLibrary lib;
  EXPECT_FALSE(lib.open("/nonexistent/libnothing.so"));
  EXPECT_FALSE(SharedLibrary::last_error().empty());
  // A file that exists but is C++ source, not a loadable library, must also fail to open.
  EXPECT_FALSE(lib.open(TR_TEST_SOURCE_DIR "/tests/platform/shared_library_test.cpp"));  // not a library
  EXPECT_FALSE(lib.is_open());
}

}  // namespace
}  // namespace tr::platform
