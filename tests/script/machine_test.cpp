// Byte-code level tests: the expression machine with hand-written code (including code
// the compiler never writes), the argument evaluator's range checks, the checked limits,
// the task-state text decoder's errors and the code page 932 conversions.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "host/engine.h"
#include "script/expression.h"
#include "script/runtime.h"
#include "script/sysvars.h"
#include "script/text_convert.h"

namespace tr::script {
namespace {

// ---- Byte-code builder ---------------------------------------------------------------------

struct Code {
  // The byte code under construction. Each operation is an opcode byte, a two-byte little-endian
  // operand length, then the operand bytes.
  std::vector<std::uint8_t> b;
  // For example, op('+') appends the three bytes '+', 0, 0, and op('L', {1, 2}) appends 'L', 2, 0,
  // 1, 2.
  Code& op(char c, std::initializer_list<std::uint8_t> operand = {}) {
    b.push_back(static_cast<std::uint8_t>(c));
    b.push_back(static_cast<std::uint8_t>(operand.size() & 0xFF));
    b.push_back(static_cast<std::uint8_t>(operand.size() >> 8));
    b.insert(b.end(), operand);
    return *this;
  }
  // Writes the value low byte first through an unsigned copy, so the shifts are defined for
  // negative values. For example, L(-1) writes eight 0xFF bytes.
  Code& L(std::int64_t v) {
    b.push_back('L');
    b.push_back(8);
    b.push_back(0);
    for (int k = 0; k < 8; ++k) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * k)));
    return *this;
  }
  // One signed byte operand; B(-7) stores 0xF9.
  Code& B(std::int8_t v) { return op('B', {static_cast<std::uint8_t>(v)}); }
  // The operand is the double's raw bytes in host order, copied with memcpy.
  Code& F(double d) {
    std::uint8_t raw[8];
    std::memcpy(raw, &d, 8);
    b.push_back('F');
    b.push_back(8);
    b.push_back(0);
    b.insert(b.end(), raw, raw + 8);
    return *this;
  }
  // The literal keeps its surrounding double quotes, and the length counts them: M("ab") has
  // length 4. Backslash escapes are stored as written and decoded by the machine.
  Code& M(std::string_view text) {
    b.push_back('M');
    const std::size_t n = text.size() + 2;
    b.push_back(static_cast<std::uint8_t>(n & 0xFF));
    b.push_back(static_cast<std::uint8_t>(n >> 8));
    b.push_back('"');
    b.insert(b.end(), text.begin(), text.end());
    b.push_back('"');
    return *this;
  }
  // The operand is a prefix byte and then the variable number, low byte first. The backquote
  // prefix asks for a reference number instead of a value.
  Code& var(char c, int v, std::uint8_t prefix = 0) {
    return op(c, {prefix, static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8)});
  }
  // The length handed to the evaluators alongside b.data().
  std::uint32_t size() const { return static_cast<std::uint32_t>(b.size()); }
};

// Runs hand-built code against a default Engine whose runtime and tables are made fresh for each
// test.
class Machine : public ::testing::Test {
 protected:
  // vars.create reaches the runtime through engine.script, so create_runtime comes first. The 1100
  // records include number 1000, which the array tests use. Number 1200, used in Errors, is
  // outside them.
  void SetUp() override {
    engine.script = create_runtime(engine);
    install_tables(engine);
    engine.script->vars.create(1100);
  }
  // Drops the runtime before the engine member itself is destroyed.
  void TearDown() override { engine.script.reset(); }

  // When st is given, it receives the evaluation status: 0 on success, -1 when evaluation stops.
  std::int64_t as_int(const Code& c, int* st = nullptr) { return eval_as_int(engine, c.b.data(), c.size(), st); }
  double as_float(const Code& c, int* st = nullptr) { return eval_as_float(engine, c.b.data(), c.size(), st); }
  // The form chooses how 's' writes a number. Under kFormTextFloat, 2.25 becomes "2.250000".
  std::string as_text(const Code& c, int form = kFormText) {
    std::string out;
    eval_as_text(engine, c.b.data(), c.size(), form, out);
    return out;
  }
  // reports() counts filed error reports; last() is the number of the latest one.
  int reports() const { return engine.errors.report_count(); }
  int last() const { return engine.errors.last_number(); }

  Engine engine{EngineOptions{}};
};

// Integer division and remainder truncate toward zero, so -7 / 2 is -3 with remainder -1. Division
// or remainder by zero gives 0 and files no report. 'A', 'O' and '^' are bitwise: 12 & 10 = 8, 12
// | 3 = 15, 12 ^ 5 = 9. '&' and '|' are logical and give only 0 or 1.
TEST_F(Machine, IntegerArithmetic) {
  EXPECT_EQ(as_int(Code().B(-7).B(2).op('/')), -3);
  EXPECT_EQ(as_int(Code().B(-7).B(2).op('%')), -1);
  EXPECT_EQ(as_int(Code().B(7).B(0).op('/')), 0);
  EXPECT_EQ(as_int(Code().B(7).B(0).op('%')), 0);
  EXPECT_EQ(as_int(Code().L(INT64_MIN).B(-1).op('/')), INT64_MIN);  // wraps, no trap
  EXPECT_EQ(as_int(Code().L(INT64_MIN).B(-1).op('%')), 0);
  EXPECT_EQ(as_int(Code().L(INT64_MAX).B(2).op('*')), -2);           // wraps in 64 bits
  EXPECT_EQ(as_int(Code().L(INT64_MIN).op('R')), INT64_MIN);
  EXPECT_EQ(as_int(Code().F(-3.9)), -3);                              // truncated toward zero
  EXPECT_EQ(as_int(Code().B(12).B(10).op('A')), 8);
  EXPECT_EQ(as_int(Code().B(12).B(3).op('O')), 15);
  EXPECT_EQ(as_int(Code().B(12).B(5).op('^')), 9);
  EXPECT_EQ(as_int(Code().B(2).B(0).op('&')), 0);
  EXPECT_EQ(as_int(Code().B(2).B(0).op('|')), 1);
  EXPECT_EQ(as_int(Code().B(3).B(3).op('Z')), 1);
  EXPECT_EQ(as_int(Code().B(3).B(3).op('S')), 1);
  EXPECT_EQ(as_int(Code().B(3).B(3).op('<')), 0);
  EXPECT_EQ(reports(), 0);
}

// In float arithmetic, division by zero also gives 0. The bitwise and remainder operators leave
// the left operand unchanged.
TEST_F(Machine, FloatArithmetic) {
  EXPECT_EQ(as_float(Code().B(-7).B(2).op('/')), -3.5);
  EXPECT_EQ(as_float(Code().F(7.5).B(0).op('/')), 0.0);
  EXPECT_EQ(as_float(Code().F(7.5).B(2).op('%')), 7.5);  // remainder leaves the left side
  EXPECT_EQ(as_float(Code().F(6).F(3).op('A')), 6.0);     // bitwise: left side unchanged
  EXPECT_EQ(as_float(Code().F(6).F(3).op('O')), 6.0);
  EXPECT_EQ(as_float(Code().F(6).F(3).op('^')), 6.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(as_float(Code().F(nan).B(1).op('<')), 1.0);  // "not >=": true with a NaN
  EXPECT_EQ(as_float(Code().F(nan).B(1).op('S')), 1.0);
  EXPECT_EQ(as_float(Code().F(nan).B(1).op('>')), 0.0);
  EXPECT_EQ(as_float(Code().F(nan).B(1).op('Z')), 0.0);
  // The expression is computed in floating point (-3.5) and only then converted to an integer,
  // truncating to -3.
  EXPECT_EQ(eval_float_as_int(engine, Code().B(-7).B(2).op('/').b.data(), Code().B(-7).B(2).op('/').size()), -3);
  // A double beyond the 64-bit range converts to INT64_MIN.
  EXPECT_EQ(eval_float_as_int(engine, Code().F(1e300).b.data(), Code().F(1e300).size()), INT64_MIN);
  EXPECT_EQ(reports(), 0);
}

// '+' joins texts, '=' and '!' compare them, and a number in a text context reads as its decimal
// text.
TEST_F(Machine, Texts) {
  EXPECT_EQ(as_text(Code().M("ab").M("cd").op('+')), "abcd");
  EXPECT_EQ(as_int(Code().M("ab").M("ab").op('=')), 1);
  EXPECT_EQ(as_int(Code().M("ab").M("ac").op('=')), 0);
  EXPECT_EQ(as_int(Code().M("ab").M("ac").op('!')), 1);
  EXPECT_EQ(as_float(Code().M("ab").M("ab").op('=')), 1.0);  // float arithmetic reads the same truth
  EXPECT_EQ(as_text(Code().M("a\\nb\\tc\\\\d\\e")), "a\nb\tc\\de");
  // A Shift-JIS pair whose second byte is a backslash is copied whole.
  EXPECT_EQ(as_text(Code().M("\x83\x5C\\n")), "\x83\x5C\n");
  EXPECT_EQ(as_text(Code().B(-5).op('s')), "-5");
  EXPECT_EQ(as_text(Code().F(2.25).op('s'), kFormTextFloat), "2.250000");
  EXPECT_EQ(as_text(Code().B(42)), "42");  // a number where a text is wanted reads as its text
  EXPECT_EQ(reports(), 0);
}

// 'i' parses a text. An 0x prefix means hexadecimal, and sixteen f digits wrap to -1. Decimal
// fractions truncate in integer mode ("12.7" gives 12) but stay exact in float mode. An empty text
// gives 0.
TEST_F(Machine, TextToNumber) {
  struct Row {
    const char* text;
    std::int64_t i;
    double f;
  };
  const Row rows[] = {{"0x1F", 31, 31.0}, {"0xffffffffffffffff", -1, -1.0}, {"12.7", 12, 12.7},
                      {"-42", -42, -42.0}, {"", 0, 0.0},                      {"-2.5", -2, -2.5}};
  for (const Row& r : rows) {
    EXPECT_EQ(as_int(Code().M(r.text).op('i')), r.i) << r.text;
    EXPECT_EQ(as_float(Code().M(r.text).op('i')), r.f) << r.text;
  }
  EXPECT_EQ(reports(), 0);
  // A bad hexadecimal text ends the evaluation without a message.
  for (const char* bad : {"0x", "0x12345678901234567", "0xZZ"}) {
    int st = 0;
    as_int(Code().M(bad).op('i'), &st);
    EXPECT_EQ(st, -1) << bad;
  }
  EXPECT_EQ(reports(), 0);
  int st = 0;
  // Exponent notation is refused too, but unlike bad hexadecimal it files report 108210.
  as_int(Code().M("1e5").op('i'), &st);
  EXPECT_EQ(st, -1);
  EXPECT_EQ(last(), 108210);
}

// Every row is fatal: status -1, the expected report number, and host.quit set to 1.
TEST_F(Machine, Errors) {
  struct Row {
    const char* name;
    Code code;
    int number;
  };
  const Row rows[] = {
      {"text plus number", Code().M("a").B(1).op('+'), 160010},
      {"number equals text", Code().B(1).M("a").op('='), 160010},
      {"text index", Code().var('V', 1000).M("a").op(')'), 160010},
      {"undefined opcode", Code().op('Q'), 900030},
      {"cut operand", Code().op('L', {1, 2}), 900030},
      {"operator on empty stack", Code().op('+'), 900030},
      {"unmatched close", Code().op(')'), 900030},
      {"missing variable", Code().var('H', 1200), 108010},
  };
  for (const Row& r : rows) {
    // Cleared before each row so the quit check sees only this row's outcome.
    engine.host.quit = 0;
    int st = 0;
    as_int(r.code, &st);
    EXPECT_EQ(st, -1) << r.name;
    EXPECT_EQ(last(), r.number) << r.name;
    EXPECT_EQ(engine.host.quit, 1) << r.name;  // fatal
  }
  // An expression cut inside an operation header.
  Code cut = Code().B(1);
  cut.b.push_back('B');
  int st = 0;
  as_int(cut, &st);
  EXPECT_EQ(st, -1);
}

// kStackSlots pushes fit in the stack; one more push ends the evaluation with kErrStackFull.
TEST_F(Machine, StackLimitIsChecked) {
  Code ok, over;
  for (int k = 0; k < kStackSlots; ++k) ok.B(1);
  over = ok;
  over.B(1);
  int st = 0;
  as_int(ok, &st);
  EXPECT_EQ(st, 0);
  as_int(over, &st);
  EXPECT_EQ(st, -1);
  EXPECT_EQ(last(), kErrStackFull);
}

// One literal followed by kTextBuffers - 1 joins gives a text of kTextBuffers characters with no
// report. One more join gives an empty text and kErrTextBuffersFull.
TEST_F(Machine, TextBufferLimitIsChecked) {
  Code ok;
  ok.M("a");
  for (int k = 1; k < kTextBuffers; ++k) ok.M("a").op('+');
  EXPECT_EQ(as_text(ok).size(), static_cast<std::size_t>(kTextBuffers));
  EXPECT_EQ(reports(), 0);
  Code over = ok;
  over.M("a").op('+');
  EXPECT_EQ(as_text(over), "");
  EXPECT_EQ(last(), kErrTextBuffersFull);
}

// A 2 x 3 integer array is stored row by row, so index (1, 2) is element 1*3 + 2 = 5, which holds
// 12.
TEST_F(Machine, ArraysAndReferences) {
  VariableRecord& a = engine.script->vars[1000];
  a.type = kInteger;
  a.dim_count = 2;
  a.sizes = {2, 3};
  a.count = 6;
  a.ints = {0, 1, 2, 10, 11, 12};
  EXPECT_EQ(as_int(Code().var('V', 1000).B(1).op(',').B(2).op(')')), 12);
  EXPECT_EQ(engine.script->machine.record.ref.element, 5);
  int st = 0;
  as_int(Code().var('V', 1000).B(2).op(',').B(0).op(')'), &st);
  // A first index of 2 is outside size 2, and so is -1. Both give report 107010. A single index on
  // a two-dimensional array gives 107020 instead.
  EXPECT_EQ(last(), 107010);
  as_int(Code().var('V', 1000).B(-1).op(',').B(0).op(')'), &st);
  EXPECT_EQ(last(), 107010);
  as_int(Code().var('V', 1000).B(1).op(')'), &st);
  EXPECT_EQ(last(), 107020);
  // The backquote prefix gives a reference number; the indirect accessor reads through it.
  const std::int64_t ref = as_int(Code().var('V', 1000, '`').B(1).op(',').B(1).op(')'));
  // The variable number sits in the high 32 bits and the element in the low: (1, 1) is element 1*3
  // + 1 = 4.
  EXPECT_EQ(ref, (std::int64_t{1000} << 32) + 4);
  // Through variable 50 the reference yields the element's value (ints[4] = 11); through variable
  // 70 it yields the element's type.
  EXPECT_EQ(as_int(Code().var('V', 50).L(ref).op(')')), 11);
  EXPECT_EQ(as_int(Code().var('V', 70).L(ref).op(')')), kInteger);
  // Inside an index list the arithmetic is integer even in a float expression.
  EXPECT_EQ(as_float(Code().var('V', 1000).B(3).B(2).op('/').op(',').B(0).op(')')), 10.0);
  // Declaration mode records the sizes and reads nothing.
  engine.script->machine.record.declaration_mode = true;
  // Size 7 exceeds the declared 2, yet no range error arises: only the sizes are recorded.
  as_int(Code().var('V', 1000).B(7).op(',').B(9).op(')'), &st);
  engine.script->machine.record.declaration_mode = false;
  EXPECT_EQ(st, 0);
  EXPECT_EQ(engine.script->machine.record.dimensions, (std::vector<std::uint32_t>{7, 9}));
}

TEST_F(Machine, LoadTimeFormOnlyFoldsConstants) {
  // Literals and operators fold to a text. A variable read makes the expression non-constant,
  // which gives nullopt.
  EXPECT_EQ(eval_constant_text(engine, Code().M("lab").M("el").op('+').b), std::optional<std::string>("label"));
  EXPECT_EQ(eval_constant_text(engine, Code().var('H', 1000).b), std::nullopt);
  // The run-time table is back afterwards.
  EXPECT_EQ(as_int(Code().var('H', 49)), 999);
}

// Compound-assignment routines leave the target unchanged on division or remainder by zero. In
// float, % and & work on truncated values: 7 % 3 = 1 and 6 & 3 = 2. This differs from the
// expression '%', which leaves the left side.
TEST_F(Machine, AssignmentRoutines) {
  std::int64_t x = 7;
  kIntAssign[kOpDiv](x, 0);
  EXPECT_EQ(x, 7);
  kIntAssign[kOpRem](x, 0);
  EXPECT_EQ(x, 7);
  kIntAssign[kOpDiv](x, 2);
  EXPECT_EQ(x, 3);
  double f = 2.5;
  kFloatAssign[kOpDiv](f, 0.0);
  EXPECT_EQ(f, 2.5);
  f = 7.9;
  kFloatAssign[kOpRem](f, 3.0);
  EXPECT_EQ(f, 1.0);
  f = 6.7;
  kFloatAssign[kOpAnd](f, 3.2);
  EXPECT_EQ(f, 2.0);
}

// System variable 108 refuses writes with report 101150. Variable 117 accepts a write and reads it
// back.
TEST_F(Machine, ReadOnlySystemVariable) {
  SysValue v;
  v.i = 1;
  EXPECT_EQ(sysvar_assign(engine, 108, 0, v, 0), -1);
  EXPECT_EQ(last(), 101150);
  engine.host.quit = 0;
  EXPECT_EQ(sysvar_assign(engine, 117, 0, v, 0), 0);
  EXPECT_EQ(sysvar_int(engine, 117, 0), 1);
}

// ---- Argument evaluation and range checks ------------------------------------------------------

class Arguments : public Machine {
 protected:
  // The 640 x 480 screen sets the limits that kinds 26 and 27 check. Command slot 0 is named CMD,
  // and the task with its line table is made current.
  void SetUp() override {
    Machine::SetUp();
    Runtime& rt = *engine.script;
    rt.config.screen_width = 640;
    rt.config.screen_height = 480;
    rt.program.commands.resize(kCommandSlots);
    rt.program.commands[0].name = "CMD";
    task.has_file = true;
    task.instruction_count = 1;
    task.view.lines = lines;
    rt.current = &task;
    rt.current_index = 0;
  }
  // Runs the argument evaluation of one argument (id 0, check `kind`) holding `value`.
  int check(int kind, std::int64_t value) {
    // Each call rewrites argument 0's check kind and rebuilds the code, record and task view
    // around a single 'L' literal. It clears quit so that each call's fatal state is its own.
    Runtime& rt = *engine.script;
    rt.program.commands[0].args = {ArgumentDefinition{"arg", 0, static_cast<std::uint8_t>(kind)}};
    rt.defs->ready = false;
    code = Code().L(value);
    record = ArgumentRecord{0, 0, kFormInt, 0, static_cast<std::int32_t>(code.size()), 0};
    first = &record;
    counts[0] = 1;
    task.view.first_args = &first;
    task.view.arg_counts = counts;
    task.view.expressions = code.b.data();
    task.expression_size = code.size();
    engine.host.quit = 0;
    return evaluate_arguments(engine, 0);
  }
  // The task view holds pointers into these members and into code.b, so they must stay alive while
  // evaluate_arguments runs.
  ScriptTask task;
  Code code;
  ArgumentRecord record{};
  ArgumentRecord* first = nullptr;
  std::uint8_t counts[1] = {0};
  std::int32_t lines[1] = {1};
};

// Accepted values read back unchanged through arg_int, with no new report. Rejected ones return
// -1, file the given number and set quit. For example, kind 26 takes 639 on the 640-wide screen
// but not 640. Kind 3 takes 2^32 + 1 because its low 32 bits are 1.
TEST_F(Arguments, RangeChecks) {
  struct Row {
    int kind;
    std::int64_t value;
    int number;  // 0: accepted
  };
  const Row rows[] = {
      {0, INT64_MIN, 0},     {1, 0, 0},           {1, -1, 101010},      {2, 1, 0},          {2, 0, 101010},
      {3, 1, 0},             {3, 2, 101000},      {3, -1, 101000},      {4, 2, 0},          {5, 3, 0},
      {6, 0, 101000},        {6, 3, 0},           {7, 5, 101000},       {8, 8, 0},          {9, 0, 101000},
      {10, 16, 101000},      {11, 18, 0},         {12, 256, 0},         {13, 257, 101000},  {14, 512, 0},
      {15, 1025, 101000},    {16, 0, 101000},     {17, 127, 101000},    {17, 128, 0},       {18, 2048, 0},
      {19, 2049, 101000},    {20, 8192, 0},       {21, 0, 101000},      {22, 15, 101000},   {23, 8192, 0},
      {24, -1, 0},           {24, 0xFFFFFF, 0},   {24, -2, 101020},     {25, 0x1000000, 101030},
      {25, -1, 101030},      {26, 639, 0},        {26, 640, 101000},    {27, 479, 0},       {27, 480, 101000},
      {28, 3, 0},            {28, -1, 101220},    {28, 4, 101210},
      // Kinds 3..27 look at the low 32 bits only.
      {3, (std::int64_t{1} << 32) + 1, 0},
      {1, (std::int64_t{1} << 32) * -1, 101010},  // kinds 1 and 2 look at all 64 bits
  };
  for (const Row& r : rows) {
    const int before = reports();
    const int result = check(r.kind, r.value);
    if (r.number == 0) {
      EXPECT_EQ(result, 0) << "kind " << r.kind << " value " << r.value;
      EXPECT_EQ(reports(), before) << "kind " << r.kind << " value " << r.value;
      EXPECT_EQ(arg_int(engine, 0), r.value);
    } else {
      EXPECT_EQ(result, -1) << "kind " << r.kind << " value " << r.value;
      EXPECT_EQ(last(), r.number) << "kind " << r.kind << " value " << r.value;
      EXPECT_EQ(engine.host.quit, 1);
    }
  }
}

// Only argument 0 is given. Argument 1 yields 0, the supplied fallback 9, an empty text and
// variable 0, and store_int through it stores nothing.
TEST_F(Arguments, AccessorsOfAbsentArguments) {
  check(0, 5);
  EXPECT_TRUE(arg_given(engine, 0));
  EXPECT_FALSE(arg_given(engine, 1));
  EXPECT_EQ(arg_int(engine, 1), 0);
  EXPECT_EQ(arg_int_or(engine, 1, 9), 9);
  EXPECT_EQ(arg_text(engine, 1), "");
  EXPECT_EQ(arg_var(engine, 1).variable, 0);
  EXPECT_EQ(store_int(engine, 1, 3), 0);  // nothing named: nothing stored
}

// Slot 17 reports 900050. Numbers past the table map to undefined_command itself, while slot 9
// returns 0.
TEST_F(Arguments, UndefinedCommand) {
  EXPECT_EQ(command_handler(engine, 17)(engine), -1);
  EXPECT_EQ(last(), 900050);
  EXPECT_EQ(command_handler(engine, 500), &undefined_command);
  EXPECT_EQ(command_handler(engine, 9)(engine), 0);  // a no-operation slot
}

// Garbage text gives 900000. An encoded state decodes back to the same pc and block end target,
// and the source name is matched case-insensitively. An unknown name gives 102130.
TEST_F(Arguments, TaskStateErrors) {
  ScriptTask t;
  EXPECT_EQ(decode_task_state(engine, t, "nonsense"), -1);
  EXPECT_EQ(last(), 900000);
  engine.script->program.source_names = {"main.trs"};
  ScriptTask src;
  src.pc = 12;
  src.block_depth = 1;
  src.blocks[0] = BlockFrame{0, 3, 9};
  std::string text = encode_task_state(engine, src);
  EXPECT_EQ(decode_task_state(engine, t, text), 0);
  EXPECT_EQ(t.pc, 12);
  EXPECT_EQ(t.blocks[0].end_target, 9);
  // The source name is matched without regard to case.
  engine.script->program.source_names = {"MAIN.TRS"};
  EXPECT_EQ(decode_task_state(engine, t, text), 0);
  engine.script->program.source_names = {"other.trs"};
  EXPECT_EQ(decode_task_state(engine, t, text), -1);
  EXPECT_EQ(last(), 102130);
  // A cut text changes nothing.
  engine.script->program.source_names = {"main.trs"};
  t.pc = 77;
  // A truncated text fails before anything is written, so pc keeps 77.
  EXPECT_EQ(decode_task_state(engine, t, text.substr(0, 20)), -1);
  EXPECT_EQ(t.pc, 77);
}

// ---- Code page 932 conversions ----------------------------------------------------------------

TEST(TextConvert, WidthRoundTrip) {
  // Every printable ASCII character widens to two bytes and narrows back to itself.
  for (int c = 0x20; c <= 0x7E; ++c) {
    const std::string s(1, static_cast<char>(c));
    const std::string full = to_full_width(s);
    EXPECT_EQ(full.size(), 2u) << c;
    EXPECT_EQ(to_half_width(full), s) << c;
  }
  // Half-width katakana 0xA1..0xDF also round-trip.
  for (int c = 0xA1; c <= 0xDF; ++c) {
    const std::string s(1, static_cast<char>(c));
    EXPECT_EQ(to_half_width(to_full_width(s)), s) << c;
  }
  EXPECT_EQ(to_half_width("\x83\x4B"), "\xB6\xDE");  // voiced katakana: base and mark
  EXPECT_EQ(to_full_width("\x88\x9F" "a"), "\x88\x9F\x82\x81");  // a kanji stays as it is
}

TEST(TextConvert, Case) {
  EXPECT_EQ(ascii_upper("ab\x82\x81z"), "AB\x82\x81Z");  // full-width letters untouched
  // Unlike ascii_upper, mb_upper also maps full-width letters, turning 0x82 0x81 into 0x82 0x60.
  EXPECT_EQ(mb_upper("ab\x82\x81z"), "AB\x82\x60Z");
  EXPECT_EQ(mb_lower("AB\x82\x60Z"), "ab\x82\x81z");
  EXPECT_EQ(mb_upper("\x83\xBF"), "\x83\x9F");  // Greek alpha
  EXPECT_EQ(mb_upper("\x84\x80"), "\x84\x4F");  // Cyrillic o (after the gap)
  EXPECT_EQ(mb_lower("\x84\x4F"), "\x84\x80");
  // The second byte of a double-byte character is never a letter to convert.
  EXPECT_EQ(ascii_lower("\x83\x41"), "\x83\x41");
}

}  // namespace
}  // namespace tr::script
