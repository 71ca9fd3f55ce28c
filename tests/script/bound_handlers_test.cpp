// The specialised handlers bound at load (LET with a plain integer target, IF and ELSEIF
// with a decoded condition) against the general handlers they stand in for: the decoded
// expressions against the stack machine on seeded random code, and whole scripts run
// twice, once with the specialised handlers and once with set_specialised(false), which
// must show the same texts and report the same errors at the same places.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "host/engine.h"
#include "script/expression.h"
#include "script/runtime.h"
#include "tests/script/run_fixture.h"

namespace tr::test {
namespace {

using script::FastIntExpr;
using script::FastShape;

// ---- Decoded expressions against the machine -------------------------------------------------

// Byte code of one operand: a 64-bit constant or a plain variable.
void emit_long(std::vector<std::uint8_t>& b, std::int64_t v) {
  b.insert(b.end(), {'L', 8, 0});
  for (int k = 0; k < 8; ++k) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * k)));
}
void emit_var(std::vector<std::uint8_t>& b, int v) {
  b.insert(b.end(), {'H', 3, 0, 0, static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8)});
}

class Decoded : public ::testing::Test {
 protected:
  // Variables: 1000 and 1001 integers, 1002 an integer array, 1003 a float, 1004 a
  // text, 1005 never declared.
  static constexpr int kInt0 = 1000, kInt1 = 1001, kIntArray = 1002, kFloat = 1003, kText = 1004, kNone = 1005;

  void SetUp() override {
    engine.script = script::create_runtime(engine);
    script::install_tables(engine);
    script::Variables& vars = engine.script->vars;
    vars.create(1010);
    script::initialise(engine, vars[kInt0], script::kInteger, 0, 0.0, {});
    script::initialise(engine, vars[kInt1], script::kInteger, 0, 0.0, {});
    vars[kIntArray].dim_count = 1;
    vars[kIntArray].sizes[0] = 3;
    script::initialise(engine, vars[kIntArray], script::kInteger, 0, 0.0, {});
    script::initialise(engine, vars[kFloat], script::kFloat, 0, 0.0, {});
    script::initialise(engine, vars[kText], script::kText, 0, 0.0, "12");
  }
  void TearDown() override { engine.script.reset(); }

  Engine engine{EngineOptions{}};
};

// Every binary operator on constants and variables of every kind, with the values that
// need the machine's special cases (0, -1, the 64-bit limits) mixed into random ones.
TEST_F(Decoded, MatchTheMachineOnRandomCode) {
  static constexpr char kOps[] = {'+', '-', '*', '/', '%', '=', '!', '>', '<', 'Z', 'S', '&', '|', 'A', 'O', '^'};
  static constexpr std::int64_t kEdges[] = {0, 1, -1, 2, -2, 7, -7, INT64_MAX, INT64_MIN, INT64_MIN + 1};
  static constexpr int kVars[] = {kInt0, kInt1, kIntArray, kFloat, kText, kNone};
  std::mt19937_64 rng(20261213);
  auto value = [&] {
    return (rng() & 1) ? kEdges[rng() % std::size(kEdges)] : static_cast<std::int64_t>(rng()) >> (rng() % 64);
  };
  script::Variables& vars = engine.script->vars;
  script::Machine& m = engine.script->machine;
  int computed = 0;
  for (int round = 0; round < 20000; ++round) {
    vars[kInt0].ints[0] = value();
    vars[kInt1].ints[0] = value();
    vars[kIntArray].ints[0] = value();
    vars[kFloat].floats[0] = static_cast<double>(value()) / 3.0;
    // Shape: 0 a constant, 1 a variable, 2..4 a binary operation.
    const int shape = static_cast<int>(rng() % 5);
    const bool left_var = shape == 1 || shape == 2 || shape == 4;
    const bool right_var = shape == 3 || shape == 4;
    const int lv = kVars[rng() % std::size(kVars)], rv = kVars[rng() % std::size(kVars)];
    std::vector<std::uint8_t> code;
    if (left_var) emit_var(code, lv); else emit_long(code, value());
    if (shape >= 2) {
      if (right_var) emit_var(code, rv); else emit_long(code, value());
      code.insert(code.end(), {static_cast<std::uint8_t>(kOps[rng() % std::size(kOps)]), 0, 0});
    }
    const auto length = static_cast<std::uint32_t>(code.size());

    FastIntExpr x;
    ASSERT_TRUE(script::decode_fast_int(code.data(), length, x)) << "round " << round;
    const bool names_undeclared = (left_var && lv == kNone) || (right_var && rv == kNone);
    const bool names_other_type =
        (left_var && (lv == kFloat || lv == kText)) || (right_var && (rv == kFloat || rv == kText));
    std::int64_t fast = 0;
    // kNone exists in the table (it is only undeclared), so it resolves but cannot run.
    ASSERT_TRUE(script::resolve_fast_int(vars, x));
    const bool ran = script::run_fast_int(x, fast);
    EXPECT_EQ(ran, !names_undeclared && !names_other_type) << "round " << round;
    // The forms the LET handlers (arithmetic, quotient and remainder by a plain constant)
    // and the IF handlers (comparisons) are instantiated with give the same.
    for (int family = 0; family < 2; ++family) {
      std::int64_t v = 0;
      auto run = [&]<FastShape S, char Op>() { return script::fast::eval<S, Op>(x, v); };
      const bool r = family == 0 ? script::fast::with_form<script::fast::ArithmeticOps>(x, run)
                                 : script::fast::with_form<script::fast::ComparisonOps>(x, run);
      EXPECT_EQ(r, ran) << "round " << round;
      if (r && ran) {
        EXPECT_EQ(v, fast) << "round " << round << " family " << family;
      }
    }

    const int reports = engine.errors.report_count();
    const int status = script::evaluate(engine, code.data(), length, script::kFormInt);
    if (!ran) continue;
    ++computed;
    ASSERT_EQ(status, 0) << "round " << round;
    EXPECT_EQ(engine.errors.report_count(), reports);
    ASSERT_EQ(m.sp, 1);
    EXPECT_EQ(fast, m.stack[0].i) << "round " << round;

    // The machine's own fast path (eval_as_int) leaves the same reference record behind.
    const script::VarRef machine_ref = m.record.ref;
    int st = -2;
    EXPECT_EQ(script::eval_as_int(engine, code.data(), length, &st), fast);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(m.record.ref.variable, machine_ref.variable) << "round " << round;
    EXPECT_EQ(m.record.ref.element, machine_ref.element);
  }
  EXPECT_GT(computed, 5000);  // the comparison is not empty
}

TEST_F(Decoded, OtherShapesAreLeftToTheMachine) {
  FastIntExpr x;
  std::vector<std::uint8_t> code;
  emit_long(code, 1);
  emit_long(code, 2);
  code.insert(code.end(), {'+', 0, 0});
  emit_long(code, 3);
  code.insert(code.end(), {'+', 0, 0});
  EXPECT_FALSE(script::decode_fast_int(code.data(), static_cast<std::uint32_t>(code.size()), x));  // two operations
  code.clear();
  code.insert(code.end(), {'H', 3, 0, '`', 0xE8, 0x03});  // a prefixed variable: its reference number
  EXPECT_FALSE(script::decode_fast_int(code.data(), static_cast<std::uint32_t>(code.size()), x));
  code.clear();
  emit_var(code, 999);  // a system variable: read through its getter
  EXPECT_FALSE(script::decode_fast_int(code.data(), static_cast<std::uint32_t>(code.size()), x));
  code.clear();
  emit_long(code, 5);
  code.insert(code.end(), {'R', 0, 0});  // negation
  EXPECT_FALSE(script::decode_fast_int(code.data(), static_cast<std::uint32_t>(code.size()), x));
  code.clear();
  emit_long(code, 5);
  code.pop_back();  // cut short
  EXPECT_FALSE(script::decode_fast_int(code.data(), static_cast<std::uint32_t>(code.size()), x));
  EXPECT_FALSE(script::decode_fast_int(code.data(), 0, x));
}

// ---- Whole scripts, specialised and general ---------------------------------------------------

struct Both {
  ScriptRun fast, general;
};

Both run_both(const std::string& body, const std::function<void(Engine&, int)>& each_frame = {}) {
  Both b;
  b.fast = run_script(body, 30, {}, each_frame, {}, [](Engine& e) { script::set_specialised(e, true); });
  b.general = run_script(body, 30, {}, each_frame, {}, [](Engine& e) { script::set_specialised(e, false); });
  return b;
}

void expect_same(const Both& b) {
  ASSERT_TRUE(b.fast.compiled) << b.fast.compile_output;
  EXPECT_EQ(b.fast.texts, b.general.texts);
  EXPECT_EQ(b.fast.errors, b.general.errors);
  EXPECT_EQ(b.fast.last_error, b.general.last_error);
  EXPECT_EQ(b.fast.reports, b.general.reports);
  EXPECT_EQ(b.fast.quit, b.general.quit);
}

// The values that need the machine's and the assignment table's special cases.
constexpr const char* kDeclarations =
    ":int a = 7\n:int b = -3\n:int z\n:int n1 = -1\n:int big = 9223372036854775807\n"
    ":int small = -9223372036854775807\n:small -= 1\n:int x\n:text out\n";
const char* const kOperands[] = {"a", "b", "z", "n1", "big", "small", "5", "0", "1", "2"};
const char* const kBinary[] = {"+", "-", "*", "/", "%", "&", "|", "^", "&&", "||", "==", "!=", "<", ">", "<=", ">="};

// `x = L op R` for every operator and pair of operands (variables and constants on
// either side); one box per operator.
TEST(Specialised, ExpressionShapesInLet) {
  std::string body = kDeclarations;
  for (const char* op : kBinary) {
    body += ":out = \"\"\n";
    for (const char* l : kOperands) {
      for (const char* r : kOperands) {
        body += std::string(":x = ") + l + " " + op + " " + r + "\n:out += str(x) + \" \"\n";
      }
    }
    body += ":MSGBOX text=out\n";
  }
  body += ":x = a\n:MSGBOX text=str(x)\n:x = 12\n:MSGBOX text=str(x)\n:END\n";
  const Both b = run_both(body);
  expect_same(b);
  ASSERT_EQ(b.fast.texts.size(), std::size(kBinary) + 2);
  EXPECT_TRUE(b.fast.errors.empty());
}

// Every assignment operator with values of every decoded shape, from three start values.
TEST(Specialised, AssignmentOperators) {
  const char* const kAssign[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};
  const char* const kValues[] = {"3", "0", "-1", "b", "z", "n1", "small", "a % 3", "b * a", "7 / b", "a - big", "z / 0"};
  std::string body = kDeclarations;
  for (const char* start : {"a", "small", "big"}) {
    body += ":out = \"\"\n";
    for (const char* op : kAssign) {
      for (const char* v : kValues) {
        body += std::string(":x = ") + start + "\n:x " + op + " " + v + "\n:out += str(x) + \" \"\n";
      }
    }
    body += ":MSGBOX text=out\n";
  }
  body += ":END\n";
  const Both b = run_both(body);
  expect_same(b);
  ASSERT_EQ(b.fast.texts.size(), 3u);
}

// IF and ELSEIF with every comparison of every pair, inside a counted loop and a while
// loop, so that jumps, block depths and loop counters all take part.
TEST(Specialised, ConditionsAndLoops) {
  std::string body = kDeclarations;
  body += ":out = \"\"\n";
  for (const char* op : kBinary) {
    for (const char* l : kOperands) {
      for (const char* r : {"a", "z", "n1", "small", "0", "-1"}) {
        const std::string cond = std::string(l) + " " + op + " " + r;
        body += ":if " + cond + "\n:out += \"T\"\n:else\n:out += \"F\"\n:end\n";
        body += ":if z\n:out += \"?\"\n:elif " + cond + "\n:out += \"t\"\n:elif a\n:out += \"f\"\n:end\n";
      }
    }
  }
  body += ":MSGBOX text=out\n";
  body +=
      ":int s\n:int i\n:loop 1000\n:i += 1\n:s += i % 7\n:if s > 100\n:s -= 100\n:end\n:end\n:MSGBOX text=str(s)\n"
      ":int w\n:while w < 50\n:w += 3\n:end\n:MSGBOX text=str(w)\n:END\n";
  const Both b = run_both(body);
  expect_same(b);
  ASSERT_EQ(b.fast.texts.size(), 3u);
  EXPECT_EQ(b.fast.texts[2], "51");
}

// Known values, so that both ways agreeing is not all the test shows.
TEST(Specialised, KnownResults) {
  const std::string body = std::string(kDeclarations) +
                           ":x = small / n1\n:MSGBOX text=str(x)\n"   // INT64_MIN / -1 wraps
                           ":x = small % n1\n:MSGBOX text=str(x)\n"   // and its remainder is 0
                           ":x = a / z\n:MSGBOX text=str(x)\n"         // by zero gives 0
                           ":x = a % z\n:MSGBOX text=str(x)\n"
                           ":x = b % 2\n:MSGBOX text=str(x)\n"         // sign of the dividend
                           ":x = big + 1\n:MSGBOX text=str(x)\n"       // wraps
                           ":x = 9\n:x %= z\n:MSGBOX text=str(x)\n"    // the element is left
                           ":x /= z\n:MSGBOX text=str(x)\n"
                           ":x = a > b\n:MSGBOX text=str(x)\n:END\n";
  const Both b = run_both(body);
  expect_same(b);
  EXPECT_EQ(b.fast.joined(), "-9223372036854775808|0|0|0|-1|-9223372036854775808|9|9|1");
}

// A variable that changes its type while the script runs (as restoring a saved variable
// can do): the specialised handlers give the instruction to the general one, so float
// arithmetic, text appending and the type error at its source line are the same.
int find_int(Engine& e, std::int64_t value) {
  script::Variables& vars = e.script->vars;
  for (std::size_t v = script::kFirstUserVariable; v < vars.size(); ++v) {
    if (vars[v].type == script::kInteger && vars[v].count == 1 && vars[v].ints[0] == value) return static_cast<int>(v);
  }
  return -1;
}

TEST(Specialised, VariableTurnedFloat) {
  const Both b = run_both(
      ":int x = 12345\n:int y = 2\n:WAIT frames=1\n:x += 1\n:MSGBOX text=str(x)\n:y = x * 2\n:MSGBOX text=str(y)\n"
      ":if x > 12345\n:MSGBOX text=\"greater\"\n:end\n:END\n",
      [](Engine& e, int frame) {
        if (frame != 0) return;
        const int v = find_int(e, 12345);
        ASSERT_GE(v, 0);
        script::initialise(e, e.script->vars[static_cast<std::size_t>(v)], script::kFloat, 0, 12345.5, {});
      });
  expect_same(b);
  EXPECT_EQ(b.fast.joined(), "12346|24692|greater");
}

TEST(Specialised, VariableTurnedText) {
  const Both b = run_both(":int x = 12345\n:WAIT frames=1\n:x += 1\n:x -= 1\n:MSGBOX text=\"after\"\n:END\n",
                          [](Engine& e, int frame) {
                            if (frame != 0) return;
                            const int v = find_int(e, 12345);
                            ASSERT_GE(v, 0);
                            script::initialise(e, e.script->vars[static_cast<std::size_t>(v)], script::kText, 0, 0.0,
                                               "ab");
                          });
  expect_same(b);
  EXPECT_EQ(b.fast.last_error, 101140);
  EXPECT_EQ(b.fast.reports, 1);
  EXPECT_TRUE(b.fast.texts.empty());
}

// System variables and array elements as targets and operands stay with the general
// handler; their results are the same either way.
TEST(Specialised, SystemVariablesAndElements) {
  const Both b = run_both(
      ":int a[3]\n:int i = 2\n:int x\n:a[1] = 5\n:a[i] += 3\n:x = a[1] + a[i]\n:MSGBOX text=str(x)\n"
      ":x = sys.version + 1\n:MSGBOX text=str(x)\n:int r\n:r = `a[1]\n:sys.refint[r] += 4\n:MSGBOX text=str(a[1])\n"
      ":if sys.version > 480\n:MSGBOX text=\"new\"\n:end\n:END\n");
  expect_same(b);
  EXPECT_EQ(b.fast.joined(), "8|482|9|new");
}

// The specialised handlers really are bound (so that the comparisons above compare
// something), and switching them off puts every general handler back.
TEST(Specialised, BoundAtLoadAndSwitchable) {
  int bound = 0, general_after = 0;
  run_script(":int x\n:int y\n:x += 1\n:y = x * 2\n:if y > 1\n:x = 0\n:end\n:END\n", 30, {}, {},
             [&](Engine& e) {
               const script::Program& p = e.script->program;
               for (std::size_t f = 0; f < p.bound.size() && f < p.files.size(); ++f) {
                 const script::ScriptFile* body = p.files[f].get();
                 if (!body) continue;
                 for (std::size_t i = 0; i < p.bound[f].size(); ++i) {
                   if (p.bound[f][i].special && body->handlers[1][i] == p.bound[f][i].special) ++bound;
                 }
               }
               script::set_specialised(e, false);
               for (std::size_t f = 0; f < p.bound.size() && f < p.files.size(); ++f) {
                 const script::ScriptFile* body = p.files[f].get();
                 if (!body) continue;
                 for (std::size_t i = 0; i < p.bound[f].size(); ++i) {
                   if (p.bound[f][i].special && body->handlers[1][i] == p.bound[f][i].general &&
                       body->handlers[1][i] == script::command_handler(e, body->commands[i])) {
                     ++general_after;
                   }
                 }
               }
             });
  EXPECT_EQ(bound, 4);  // the three LETs and the IF
  EXPECT_EQ(general_after, bound);
}

}  // namespace
}  // namespace tr::test
