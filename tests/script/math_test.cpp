// MATH and DEPTHPROJECT from scripts, against hand-worked values.

#include <gtest/gtest.h>

#include <string>

#include "tests/script/run_fixture.h"

namespace tr::test {
namespace {

// One MATH call each; the result goes to a float (or, where the command stores an
// integer, an int) and is shown with str().
struct MathCase {
  const char* name;
  const char* args;  // MATH arguments besides result
  const char* shown;
  bool integer = false;
};

const MathCase kMath[] = {
    {"Sin", "input=0, sin=1", "0.000000"},
    {"Cos", "input=0, cos=1", "1.000000"},
    {"Tan", "input=0, tan=1", "0.000000"},
    {"Asin", "input=1, asin=1", "1.570796"},
    {"Acos", "input=1, acos=1", "0.000000"},
    {"Sinh", "input=0, sinh=1", "0.000000"},
    {"Cosh", "input=0, cosh=1", "1.000000"},
    {"Tanh", "input=0, tanh=1", "0.000000"},
    {"Atan", "input=1, atan=1", "0.785398"},
    {"Atan2", "input=-1, input2=0, atan2=1", "-1.570796"},  // y first, then x
    {"Sqrt", "input=2.25, sqrt=1", "1.500000"},
    {"AbsFloat", "input=-2.5, abs=1", "2.500000"},
    {"AbsInteger", "input=-7, abs=1", "7", true},
    {"Exp", "input=1, exp=1", "2.718282"},
    {"Log", "input=10, log=1", "2.302585"},
    {"Log10", "input=1000, log10=1", "3.000000"},
    {"Pow", "input=2, input2=10, pow=1", "1024.000000"},
    {"Crc32", "text=\"abc\", crc32=1", "891568578", true},
    // The first function in the command's own order wins: sin before cos before tan.
    {"SinBeforeCos", "input=0, cos=1, sin=1", "0.000000"},
    {"CosBeforeTan", "input=0, tan=1, cos=1", "1.000000"},
    // Without a function nothing is stored.
    {"NoFunction", "input=3", "-1.000000"},
};

class MathCommand : public ::testing::TestWithParam<MathCase> {};

TEST_P(MathCommand, StoresTheResult) {
  const MathCase& c = GetParam();
  const std::string var = c.integer ? ":int r = -1\n" : ":float r = -1\n";
  const ScriptRun run = run_script(var + ":MATH result=r, " + c.args + "\n:MSGBOX text=str(r)\n:END\n", 3);
  ASSERT_TRUE(run.compiled) << run.compile_output;
  EXPECT_TRUE(run.errors.empty()) << run.errors.front();
  EXPECT_EQ(run.joined(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Script, MathCommand, ::testing::ValuesIn(kMath),
                         [](const auto& info) { return std::string(info.param.name); });

// random draws a whole number between its two inputs, both included, in either order.
TEST(MathCommand, RandomStaysInItsRangeAndReachesBothEnds) {
  const struct {
    const char* inputs;
    const char* shown;  // smallest and largest of 400 draws
  } cases[] = {
      {"input=5, input2=2", "2,5"},
      {"input=2, input2=5", "2,5"},
      {"input=-3, input2=-1", "-3,-1"},
      {"input=7, input2=7", "7,7"},
  };
  for (const auto& c : cases) {
    const ScriptRun run = run_script(std::string(":int k\n:int lo = 1000\n:int hi = -1000\n:loop 400\n:MATH result=k, ") +
                                         c.inputs +
                                         ", random=1\n:if k < lo\n:lo = k\n:end\n:if k > hi\n:hi = k\n:end\n:end\n"
                                         ":MSGBOX text=str(lo) + \",\" + str(hi)\n:END\n",
                                     3);
    ASSERT_TRUE(run.compiled) << run.compile_output;
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    EXPECT_EQ(run.joined(), c.shown) << c.inputs;
  }
}

// DEPTHPROJECT: one set of camera values (c[3..30]), four kinds of layer (b[1], b[2],
// b[4], b[7]). b[5], b[6] = 640, 480 (screen size). The values make the depth factors
// f = 2^((Z + c27 - c8) / 100) = 1 and g = 2^((Z + c27 - d) / 100) = 2 (d = c15 = 0) or
// 1 (d = c24 = 100), with Z = c30 + c5 = 100; zoom zx = c20 / 100 = 1, zy = 0.
// Common part: X0 = 640/2 + c11*zx + (c6 - c9 - zx*(c3 + c28))*f = 320 + 10 + 4 = 334,
//              Y0 = 480/2 + c12*zy + (c7 - c10 - zy*(c4 + c29))*f = 240 + 0 + 2 = 242.
struct DepthCase {
  const char* name;
  int b1, b2, b4, b7;
  const char* shown;  // c[31], c[32], c[33], c[34]: X, Y, SX, SY
};

const DepthCase kDepth[] = {
    // Flat: X = c13 - c18*c16/100 = 10 - 2, Y = c14 - c19*c17/100 = 30; sizes as given.
    {"Flat", 1, 2, 1, 1, "8.000000,30.000000,50.000000,100.000000"},
    // Same plane (b1 = b2), g = 2: X = X0 + (100 - c16)*c18*g/100 = 334 + 4, Y = Y0 + 0.
    {"SamePlane", 1, 1, 1, 0, "338.000000,242.000000,100.000000,200.000000"},
    // Another plane, no offset set (b4 = 0), g = 2:
    // X = X0 + c9*f + (c13*zx - c18)*g + 4 = 334 + 2 + 12 + 4, Y = Y0 + c10*f + (c14*zy - c19)*g = 243.
    {"OtherPlane", 1, 2, 0, 0, "352.000000,243.000000,100.000000,200.000000"},
    // Another plane with its offsets (b4 = 1), d = c24, g = 1:
    // X = X0 + c9*f + ((c13 + c22)*zx - c18 - c25)*g + (100 - c16)*c18*g/100 = 334 + 2 + 8 + 2,
    // Y = Y0 + c10*f + ((c14 + c23)*zy - c19 - c26)*g = 242 + 1 - 6.
    {"OtherPlaneWithOffsets", 1, 2, 1, 0, "346.000000,237.000000,50.000000,100.000000"},
};

class DepthProject : public ::testing::TestWithParam<DepthCase> {};

TEST_P(DepthProject, PlacesAndScales) {
  const DepthCase& d = GetParam();
  std::string script = ":int b[8]\n:float c[35]\n";
  const std::pair<int, int> bs[] = {{1, d.b1}, {2, d.b2}, {4, d.b4}, {5, 640}, {6, 480}, {7, d.b7}};
  for (const auto& [k, v] : bs) script += ":b[" + std::to_string(k) + "] = " + std::to_string(v) + "\n";
  const std::pair<int, int> cs[] = {{3, 1},   {6, 7},   {7, 3},   {8, 100}, {9, 2},    {10, 1},  {11, 10},
                                    {13, 10}, {14, 30}, {16, 50}, {17, 100}, {18, 4}, {20, 100}, {22, 5},
                                    {24, 100}, {25, 3}, {26, 6},  {30, 100}};
  for (const auto& [k, v] : cs) script += ":c[" + std::to_string(k) + "] = " + std::to_string(v) + "\n";
  script += ":DEPTHPROJECT base=b, coords=c\n"
            ":MSGBOX text=str(c[31]) + \",\" + str(c[32]) + \",\" + str(c[33]) + \",\" + str(c[34])\n:END\n";
  const ScriptRun run = run_script(script, 3);
  ASSERT_TRUE(run.compiled) << run.compile_output;
  EXPECT_TRUE(run.errors.empty()) << run.errors.front();
  EXPECT_EQ(run.joined(), d.shown);
}

INSTANTIATE_TEST_SUITE_P(Script, DepthProject, ::testing::ValuesIn(kDepth),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tr::test
