/*
 * Checks in a temporary folder that a held lock turns a second taker away, that it is given up at
 * the end of its scope, and that malformed identifiers are refused.
 */
#include "platform/shell/single_instance_lock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/test_support.h"

namespace lumivane::platform {
namespace {

TEST(SingleInstanceLock, OneHolderAtATime) {
  lumivane::testing::TempDir tmp("lumivane-lock");
  const std::string dir = tmp.str();
  {
    auto first = SingleInstanceLock::TryAcquire("lumivane.single.instance", dir);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->has_value());
    EXPECT_EQ((*first)->path(), dir + "/lumivane.single.instance.lock");
    struct stat st {};
    ASSERT_EQ(::stat((*first)->path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // flock conflicts between separate opens even within one process, so no second program is
    // needed. A busy lock is a successful result holding an empty optional.
    auto second = SingleInstanceLock::TryAcquire("lumivane.single.instance", dir);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->has_value());
    // Another identifier is another instance.
    auto other = SingleInstanceLock::TryAcquire("lumivane.dev.single.instance", dir);
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->has_value());
  }
  auto after = SingleInstanceLock::TryAcquire("lumivane.single.instance", dir);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->has_value());

  // Only "a/b" gets as far as the character loop; the others fail on being empty or on the leading
  // dot.
  for (const char* bad : {"", "../x", "a/b", ".hidden"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(SingleInstanceLock::TryAcquire(bad, dir));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lumivane::platform
