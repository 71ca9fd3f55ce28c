/*
 * Registers one empty test case, which passes because it checks nothing.
 */
#include <gtest/gtest.h>
TEST(DesktopEngine, Placeholder) {}
