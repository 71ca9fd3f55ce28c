#include <gtest/gtest.h>

#include "platform/env.h"
#include "tests/platform/test_env.h"

namespace tr::platform {
namespace {

// The engine's on/off switches (TR_QUIET and the like): set and not starting with '0'.
TEST(Environment, ValuesAndSwitches) {
  struct Case {
    std::optional<std::string> value;
    bool flag;
  };
  const Case cases[] = {{std::nullopt, false}, {"", false}, {"0", false}, {"00", false},
                        {"1", true},           {"yes", true}, {" 0", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    testing::EnvOverride set("TR_TEST_SWITCH", c.value);
    EXPECT_EQ(getenv("TR_TEST_SWITCH"), c.value);
    EXPECT_EQ(env_flag("TR_TEST_SWITCH"), c.flag);
  }
}

}  // namespace
}  // namespace tr::platform
