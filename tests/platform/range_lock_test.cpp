// Byte-range locks: two opens of one file in one program exclude each other, shared locks
// go together, and the holder in the way is told.
#include "platform/range_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "support/scratch_dir.h"

namespace ferrolin::platform {
namespace {

TEST(RangeLock, OpensOfOneFileExcludeEachOther) {
  testing_support::ScratchDir dir;
  const std::string path = dir.file("FERROLIN.LCK");
  const int a = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
  const int b = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  RangeLock held = RangeLock::Exclusive;

  EXPECT_EQ(setRangeLock(a, 5, 1, RangeLock::Shared), 0);
  EXPECT_EQ(setRangeLock(b, 5, 1, RangeLock::Shared), 0);
  EXPECT_EQ(setRangeLock(b, 5, 1, RangeLock::Exclusive), -EAGAIN);
  EXPECT_EQ(rangeLockHeld(b, 5, 1, RangeLock::Exclusive, held), 0);
  EXPECT_EQ(held, RangeLock::Shared);
  EXPECT_EQ(setRangeLock(b, 6, 1, RangeLock::Exclusive), 0);  // the next byte is free

  EXPECT_EQ(setRangeLock(a, 5, 1, RangeLock::Unlock), 0);
  EXPECT_EQ(setRangeLockWaiting(b, 5, 1, RangeLock::Exclusive, 20), 0);
  EXPECT_EQ(setRangeLockWaiting(a, 5, 1, RangeLock::Shared, 20), -EAGAIN);  // the wait ran out
  EXPECT_EQ(rangeLockHeld(a, 5, 1, RangeLock::Shared, held), 0);
  EXPECT_EQ(held, RangeLock::Exclusive);

  ::close(b);  // the locks go with the descriptor
  EXPECT_EQ(setRangeLock(a, 5, 1, RangeLock::Exclusive), 0);
  EXPECT_EQ(rangeLockHeld(a, 6, 1, RangeLock::Exclusive, held), 0);
  EXPECT_EQ(held, RangeLock::Unlock);
  ::close(a);
}

}  // namespace
}  // namespace ferrolin::platform
