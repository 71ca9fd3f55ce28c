#include <gtest/gtest.h>

#include "devsupport/format.h"

namespace tr {
namespace {

TEST(SafeFormat, ConversionsTheEngineUses) {
  EXPECT_EQ(format_message("[%s](%d, %d)", std::string_view("bg.png"), std::int64_t{640}, std::int64_t{-1}),
            "[bg.png](640, -1)");
  EXPECT_EQ(format_message("%05d|%-4d|%x|%X|%u", std::int64_t{42}, std::int64_t{7}, std::int64_t{255},
                           std::int64_t{255}, std::int64_t{3}),
            "00042|7   |ff|FF|3");
  EXPECT_EQ(format_message("%I64d %lld %ld", std::int64_t{1} << 40, std::int64_t{-5}, std::int64_t{6}),
            "1099511627776 -5 6");
  EXPECT_EQ(format_message("%.2f %g", 1.5, 0.25), "1.50 0.25");
  EXPECT_EQ(format_message("%c%%", std::int64_t{'A'}), "A%");
  EXPECT_EQ(format_message("%*d", std::int64_t{4}, std::int64_t{9}), "   9");
}

TEST(SafeFormat, BadTextsNeverReadMissingArguments) {
  struct Case {
    const char* fmt;
    const char* out;
  };
  // No arguments at all: every conversion stays as written.
  const Case cases[] = {
      {"%s%s%s%n", "%s%s%s%n"},
      {"%d and %x", "%d and %x"},
      {"50%", "50%"},
      {"%q", "%q"},
      {"%99999999999s", "%99999999999s"},
      {"%*s", "%*s"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_format(c.fmt, {}), c.out) << c.fmt;

  // A text where a number was expected, and a number where a text was expected.
  EXPECT_EQ(format_message("%d", std::string_view("x")), "%d");
  EXPECT_EQ(format_message("%s", std::int64_t{3}), "%s");
  // More conversions than arguments: the first is filled, the rest stay.
  EXPECT_EQ(format_message("%s/%s", std::string_view("a")), "a/%s");
}

TEST(SafeFormat, HugeWidthsAndLongTexts) {
  std::string longText(5000, 'x');
  EXPECT_EQ(format_message("%s", std::string_view(longText)), longText);
  EXPECT_EQ(format_message("%9999d", std::int64_t{1}).size(), 4096u);  // widths are clamped
}

}  // namespace
}  // namespace tr
