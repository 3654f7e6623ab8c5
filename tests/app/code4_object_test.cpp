// The engine context as an object: initialised when made, shut down when it goes away.
#include "app/code4_object.h"

#include <gtest/gtest.h>

TEST(Code4, LivesFromInitialisationToShutdown) {
  const int before = contextCount;
  {
    Code4 c4;
    EXPECT_EQ(1, c4.initialized);
    EXPECT_EQ(before + 1, contextCount);
    EXPECT_EQ(1, c4.autoOpen);
    EXPECT_EQ(1, c4.noOverwrite);
    EXPECT_EQ(c4.context(), static_cast<CODE4*>(&c4));
  }
  EXPECT_EQ(before, contextCount);
}
