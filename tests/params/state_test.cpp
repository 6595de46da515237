#include <gtest/gtest.h>
TEST(Placeholder, State) {}
