// What trcom writes: instruction lists with their argument records and expression byte
// code, jump targets, label depth flags, call and return words, declarations, labels.

#include <gtest/gtest.h>

#include "core/hash.h"
#include "script/command_table.h"
#include "tests/compiler/compiled_test_util.h"

namespace tr::test {
namespace {

using script::ScriptFile;

// Compiles, loads, and returns the listing of body 0 ("" when anything failed).
std::string list(const std::string& source) {
  // Compiles a one-file project and lists body 0. A failure returns a text naming the failed stage
  // instead, so the listing comparison prints the compiler output rather than a bare mismatch.
  auto c = compile_main(source);
  if (c->result.exit_code != 0) return "compile failed: " + c->result.output;
  if (c->load() != 0) return "load failed";
  ScriptFile* b = c->body(0);
  return b ? listing(*b) : "no body";
}

// Each case holds the gtest name, the script body and the expected listing, one line per
// instruction as its index, the command, then records shaped id:form=expression. Expressions are
// postfix, so "1 + 2 * 3 - 4 / 2 % 3" lists as "B1 B2 B3 * + B4 B2 / B3 % -". A literal's prefix
// widens with its value: 127 is B, 128 and -129 are W, 32768 is I, 2147483648 is L.
struct Case {
  const char* name;
  const char* source;
  const char* listing;
};

// Every case starts with ":label SYSTEM_START" (no instruction) and ends with the
// implicit RETURN of the file.
const Case kCases[] = {
    {"assign_int", ":int x\n:x = 5\n", "0 LET 0:1=H1000 1:1=B5\n1 RETURN\n"},
    {"assign_ops", ":int x\n:x += 1\n:x -= 2\n:x *= 3\n:x /= 4\n:x %= 5\n:x &= 6\n:x |= 7\n:x ^= 8\n",
     "0 LET 0:1op1=H1000 1:1=B1\n1 LET 0:1op2=H1000 1:1=B2\n2 LET 0:1op3=H1000 1:1=B3\n"
     "3 LET 0:1op4=H1000 1:1=B4\n4 LET 0:1op5=H1000 1:1=B5\n5 LET 0:1op6=H1000 1:1=B6\n"
     "6 LET 0:1op7=H1000 1:1=B7\n7 LET 0:1op8=H1000 1:1=B8\n8 RETURN\n"},
    {"literal_sizes", ":int x\n:x = 127 + 128 + 32768 + 2147483648 + -129\n",
     "0 LET 0:1=H1000 1:1=B127 W128 + I32768 + L2147483648 + W-129 +\n1 RETURN\n"},
    {"precedence", ":int x\n:x = 1 + 2 * 3 - 4 / 2 % 3\n", "0 LET 0:1=H1000 1:1=B1 B2 B3 * + B4 B2 / B3 % -\n1 RETURN\n"},
    {"comparisons", ":int x\n:x = (1 < 2) == (3 >= 4) != (5 <= 6) && 7 > 8 || 0\n",
     "0 LET 0:1=H1000 1:1=B1 B2 < B3 B4 Z = B5 B6 S ! B7 B8 > & B0 |\n1 RETURN\n"},
    {"bitwise", ":int x\n:x = 1 | 2 ^ 3 & 4\n", "0 LET 0:1=H1000 1:1=B1 B2 B3 B4 A ^ O\n1 RETURN\n"},
    {"unary", ":int x\n:x = -x + !x + ~x\n", "0 LET 0:1=H1000 1:1=H1000 R H1000 B0 = + H1000 B-1 ^ +\n1 RETURN\n"},
    {"float_form", ":float f\n:f = 7 / 2 + 0.5\n", "0 LET 0:2=H1000 1:2=B7 B2 / F0.5 +\n1 RETURN\n"},
    {"text_join", ":text t\n:t = \"a\" + t + str(12)\n", "0 LET 0:3=H1000 1:3=M\"a\" H1000 + B12 s +\n1 RETURN\n"},
    {"text_float_form", ":text t\n:t = str(1.5)\n", "0 LET 0:3=H1000 1:4=F1.5 s\n1 RETURN\n"},
    {"text_escapes", ":text t\n:t = \"a\\\\b\\\"c\\n\"\n", "0 LET 0:3=H1000 1:3=M\"a\\\\b\\\"c\n\"\n1 RETURN\n"},
    {"to_number", ":int x\n:x = val(\"0x1F\")\n", "0 LET 0:1=H1000 1:1=M\"0x1F\" i\n1 RETURN\n"},
    {"array_index", ":int a[3, 4]\n:a[1, 2] = a[2, 3] + 1\n",
     "0 LET 0:1=V1000 B1 , B2 ) 1:1=V1000 B2 , B3 ) B1 +\n1 RETURN\n"},
    {"whole_array", ":float a[3]\n:a = 2.5\n", "0 LET 0:2=v1000 1:2=F2.5\n1 RETURN\n"},
    {"references", ":int a[3]\n:int r\n:r = `a[1] + #r\n", "0 LET 0:1=H1001 1:1=V`1000 B1 ) H#1001 +\n1 RETURN\n"},
    {"system_variables", ":int x\n:x = sys.time[4] + sys.key.enter + sys.version\n",
     "0 LET 0:1=H1000 1:1=V0 B4 ) H157 + H108 +\n1 RETURN\n"},
    {"system_assign", ":sys.lastkey = 0\n:sys.param[2] += 1\n",
     "0 LET 0:1=H145 1:1=B0\n1 LET 0:1op1=V53 B2 ) 1:1=B1\n2 RETURN\n"},
    {"dim", ":int a[2]\n:dim int a[3, 5] = 7\n", "0 INTDIM 0:1=V1000 B3 , B5 ) 1:1=B7\n1 RETURN\n"},
    {"message", "Hello {sys.version} world\n",
     "0 MSGTEXT 0:Hello \n1 MSGVALUE 0:1=H108\n2 MSGTEXT 0: world\n3 MSGEND 0:#1@2\n4 RETURN\n"},
    {"message_braces", "\\:a {{b}}\n", "0 MSGTEXT 0::a {b}\n1 MSGEND 0:#1@2\n2 RETURN\n"},
    {"command_args", "WAIT frames=3\nTASK path=\"a\", order+=5, label=\"SYSTEM_START\"\n",
     "0 MSGTEXT 0:WAIT frames=3\n1 MSGEND 0:#1@2\n2 MSGTEXT 0:TASK path=\"a\", order+=5, label=\"SYSTEM_START\"\n"
     "3 MSGEND 0:#2@3\n4 RETURN\n"},
    {"commands", ":WAIT frames=3\n:TASK path=\"a\", order+=5, label=\"SYSTEM_START\", 35=\"x\"\n:MSGBOX text=12\n",
     "0 WAIT 0:1=B3\n1 TASK 0:3=M\"a\" 3:1op1=B5 34:3=M\"SYSTEM_START\" 35:3=M\"x\"\n2 MSGBOX 1:3=B12 s\n3 RETURN\n"},
    {"whole_variable_argument", ":int a[3]\n:DATASAVE FILE=\"s\", DNO=1, VAR=a\n",
     "0 DATASAVE 0:3=M\"s\" 2:1=B1 3:1=v1000\n1 RETURN\n"},
    {"layer", ":LAYER name=\"bg\", file=\"room\", order=1, x+=5, 44=2\n",
     "0 LAYER 0:3=M\"bg\" 33:3=M\"room\" 6:1=B1 4:1op1=B5 44:1=B2\n1 RETURN\n"},
    {"if_elif_else", ":int x\n:if x == 1\n:x = 2\n:elif x == 2\n:x = 3\n:else\n:x = 4\n:end\n",
     "0 IF 0:1=H1000 B1 = 1:->3 2:->7\n1 LET 0:1=H1000 1:1=B2\n2 ELSE\n3 ELSEIF 0:1=H1000 B2 = 1:->6\n"
     "4 LET 0:1=H1000 1:1=B3\n5 ELSE\n6 LET 0:1=H1000 1:1=B4\n7 IFEND\n8 RETURN\n"},
    {"if_only", ":int x\n:if x\n:x = 1\n:end\n", "0 IF 0:1=H1000 1:->0 2:->2\n1 LET 0:1=H1000 1:1=B1\n2 IFEND\n3 RETURN\n"},
    {"while", ":int x\n:while x < 3\n:x += 1\n:end\n",
     "0 IF 0:1=H1000 B3 < 1:->0 2:->3\n1 LET 0:1op1=H1000 1:1=B1\n2 IFCONTINUE 0:1=B1\n3 IFEND\n4 RETURN\n"},
    {"loops", ":loop 3\n:loop\n:break\n:end\n:end\n",
     "0 LOOP 0:1=B3 1:->4\n1 LOOP 0:1=B-1 1:->3\n2 LOOPBREAK 0:1=B1\n3 LOOPEND\n4 LOOPEND\n5 RETURN\n"},
    {"break_levels", ":int x\n:loop\n:while x\n:if x\n:break 2\n:continue\n:end\n:end\n:end\n",
     "0 LOOP 0:1=B-1 1:->8\n1 IF 0:1=H1000 1:->0 2:->7\n2 IF 0:1=H1000 1:->0 2:->5\n3 LOOPBREAK 0:1=B1\n"
     "4 IFCONTINUE 0:1=B2\n5 IFEND\n6 IFCONTINUE 0:1=B1\n7 IFEND\n8 LOOPEND\n9 RETURN\n"},
    {"break_while", ":int x\n:while 1\n:if x\n:break\n:end\n:end\n",
     "0 IF 0:1=B1 1:->0 2:->5\n1 IF 0:1=H1000 1:->0 2:->3\n2 IFBREAK 0:1=B2\n3 IFEND\n4 IFCONTINUE 0:1=B1\n"
     "5 IFEND\n6 RETURN\n"},
    {"goto", ":goto SYSTEM_START\n:goto (\"SYSTEM\" + \"_START\")\n", "0 GOTO 0:label0\n1 GOTO 0:label0\n2 RETURN\n"},
    {"goto_computed", ":goto (sys.taskname)\n", "0 GOTO 0:3=H125\n1 RETURN\n"},
    {"return_values", ":return 1, 2.5, \"x\", i3=4\n",
     "0 RETURN w16920 0:1=B1 16:2=F2.5 32:3=M\"x\" 2:1=B4\n1 RETURN\n"},
};

// In the listings `->n` is an instruction index. In if_elif_else the IF holds ->3, its ELSEIF, and
// ->7, its IFEND, while a slot with no target holds ->0. A `while` lists as an IF closed by
// IFCONTINUE and IFEND, and an unbounded `loop` carries the count -1.
class Codegen : public ::testing::TestWithParam<Case> {};

// The whole listing is compared as one string, so any change in operand order, jump target or
// literal width fails under the case's own name.
TEST_P(Codegen, Listing) { EXPECT_EQ(list(GetParam().source), GetParam().listing); }

// The name lambda turns each case's name into the instance name, e.g.
// Sources/Codegen.Listing/assign_ops.
INSTANTIATE_TEST_SUITE_P(Sources, Codegen, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CodegenCall, WordAndRecords) {
  auto c = compile_main(":call sub(7, 2.5, \"t\", i4=9, f6=1)\n:label sub\n:return\n");
  ASSERT_EQ(c->result.exit_code, 0) << c->result.output;
  ASSERT_EQ(c->load(), 0);
  ScriptFile* b = c->body(0);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->commands[0], script::kCmdGosub);
  // 4 integers, 6 floats, 1 text: bits 3..7 = 4, bits 9..13 = 1, floats 6 = 1 * 4 + 2.
  EXPECT_EQ(b->words[0], (4 << 3) | (1 << 9) | 1 | (2 << 14));
  // Decoding the word must give back the same three counts, so the encoder and decoder agree on
  // the split float field.
  const auto counts = script::decode_value_counts(b->words[0]);
  EXPECT_EQ(counts.ints, 4);
  EXPECT_EQ(counts.floats, 6);
  EXPECT_EQ(counts.texts, 1);
  // Six records: the label record, then one per value passed.
  ASSERT_EQ(b->arg_counts[0], 6);
  const script::ArgumentRecord* a = b->first_args[0];
  EXPECT_EQ(a[0].id, 0);
  // The label record was resolved at load: its offset-2 field holds the label index.
  const int sub = c->program.labels.find("sub");
  ASSERT_GT(sub, 0);
  EXPECT_EQ(a[0].gosub_label(), sub);
  // Value ids are numbered within a band per kind, 1-based here because record id 0 holds the
  // label. The positional int takes 1, the float 17 and the text 33; named i4 takes 4 and f6 takes
  // 16 + 6 = 22. The return_values case numbers the same bands from 0, 16 and 32, so i3 there is
  // 2.
  const std::pair<int, std::string> expected[] = {{1, "B7"}, {17, "F2.5"}, {33, "M\"t\""}, {4, "B9"}, {22, "B1"}};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(a[k + 1].id, expected[k].first) << k;
    EXPECT_EQ(expression_of(*b, a[k + 1]), expected[k].second) << k;
  }
  EXPECT_EQ(a[5].form, script::kFormFloat);  // float slots always evaluate as floats
  // The return at "sub" carries no values; the label points at it.
  EXPECT_EQ(c->program.labels.labels[sub].instruction, 1);
  EXPECT_EQ(b->words[1], 0);
}

// Block depth counts the open if and while blocks; loop depth counts the open `loop`s. So `inner`
// sits in the if and the while (2) inside one loop (1). A label's instruction is the index of the
// next one emitted: `top` and SYSTEM_START share 0, and `in_loop` gets 5 because the while closed
// with IFCONTINUE at 3 and IFEND at 4.
TEST(CodegenLabels, DepthFlagsCountOpenBlocksAndLoops) {
  auto c = compile_main(
      ":int x\n:label top\n:if x\n:loop 2\n:while x\n:label inner\n:end\n:label in_loop\n:end\n:end\n:label after\n");
  ASSERT_EQ(c->result.exit_code, 0) << c->result.output;
  ASSERT_EQ(c->load(), 0);
  const struct {
    const char* name;
    int blocks, loops, instruction;
  } want[] = {{"SYSTEM_START", 0, 0, 0}, {"top", 0, 0, 0}, {"inner", 2, 1, 3}, {"in_loop", 1, 1, 5}, {"after", 0, 0, 7}};
  for (const auto& w : want) {
    const int i = c->program.labels.find(w.name);
    ASSERT_GE(i, 0) << w.name;
    const auto& l = c->program.labels.labels[i];
    EXPECT_EQ(l.block_depth, w.blocks) << w.name;
    EXPECT_EQ(l.loop_depth, w.loops) << w.name;
    EXPECT_EQ(l.instruction, w.instruction) << w.name;
    EXPECT_EQ(l.file, 0) << w.name;
    EXPECT_EQ(l.hash, name_hash(w.name)) << w.name;
  }
}

TEST(CodegenLabels, SortedByHashWithBuckets) {
  std::string src;
  for (int i = 0; i < 300; ++i) src += ":label L" + std::to_string(i) + "\n";
  auto c = compile_main(src);
  ASSERT_EQ(c->result.exit_code, 0) << c->result.output;
  ASSERT_EQ(c->load(), 0);
  const auto& t = c->program.labels;
  // SYSTEM_START, which every main source starts with, makes the 301st label.
  ASSERT_EQ(t.labels.size(), 301u);
  for (std::size_t i = 1; i < t.labels.size(); ++i) EXPECT_LE(t.labels[i - 1].hash, t.labels[i].hash);
  EXPECT_EQ(t.buckets[0], 0);  // forced at load
  // Each of the 256 bucket entries is checked against the sorted table. The label at its start
  // must carry that top byte, and the one before it a smaller byte.
  for (int b = 1; b < 256; ++b) {
    const auto start = static_cast<std::size_t>(t.buckets[b]);
    ASSERT_LE(start, t.labels.size());
    // A bucket holds its first label, or the label count when no hash has its byte.
    if (start < t.labels.size()) {
      EXPECT_EQ(t.labels[start].hash >> 24, static_cast<unsigned>(b));
      if (start > 0) {
        EXPECT_LT(t.labels[start - 1].hash >> 24, static_cast<unsigned>(b));
      }
    }
  }
  // Every generated name must be found through the hash lookup, and a name never declared gives
  // -1.
  for (int i = 0; i < 300; ++i) {
    const std::string name = "L" + std::to_string(i);
    const int k = t.find(name);
    ASSERT_GE(k, 0) << name;
    EXPECT_EQ(t.labels[k].name, name);
  }
  EXPECT_EQ(t.find("L300"), -1);
}

// Two files declare four user variables. Scope is 1 for plain, 3 for `shared` and 2 for `local`;
// type 1 is int, 2 float and 3 text. Numbers run from 1000 in declaration order across files,
// a.trs before b.trs.
TEST(CodegenDeclarations, ScopesClassesValues) {
  auto c = compile({{"a.trs", ":label SYSTEM_START\n:int g = -5 class 2\n:shared float s[2, 3] = 1.25\n"},
                    {"b.trs", ":local text t[4] = \"hi\" + \"!\" class 4\n:int n\n"}});
  ASSERT_EQ(c->result.exit_code, 0) << c->result.output;
  ASSERT_EQ(c->load(), 0);
  const auto& d = c->program.declarations;
  // The system variables come first; the user variables follow in declaration order.
  ASSERT_GE(d.size(), 4u);
  const auto* g = &d[d.size() - 4];
  EXPECT_EQ(g->variable, 1000);
  EXPECT_EQ(g->scope, 1);
  EXPECT_EQ(g->klass, 2);
  EXPECT_EQ(g->type, 1);
  EXPECT_TRUE(g->sizes.empty());
  EXPECT_EQ(g->int_value, -5);
  const auto* s = g + 1;
  EXPECT_EQ(s->variable, 1001);
  EXPECT_EQ(s->scope, 3);
  EXPECT_EQ(s->type, 2);
  EXPECT_EQ(s->sizes, (std::vector<std::uint32_t>{2, 3}));
  EXPECT_EQ(s->float_value, 1.25);
  const auto* t = g + 2;
  EXPECT_EQ(t->variable, 1002);
  EXPECT_EQ(t->scope, 2);
  EXPECT_EQ(t->file, 1);
  EXPECT_EQ(t->klass, 4);
  EXPECT_EQ(t->type, 3);
  // The text initial value "hi" + "!" is folded into one literal at compile time.
  EXPECT_EQ(disassemble(t->text_code.data(), t->text_code.size()), "M\"hi!\"");
  EXPECT_EQ(g[3].variable, 1003);
  // variable_count holds the highest variable number, 1003, not the count of user variables.
  EXPECT_EQ(c->program.variable_count, 1003u);
  // System variables: declared with their shapes.
  auto sys = std::find_if(d.begin(), d.end(), [](const auto& v) { return v.variable == 0; });
  ASSERT_NE(sys, d.end());
  EXPECT_EQ(sys->type, 1);
  EXPECT_EQ(sys->sizes, (std::vector<std::uint32_t>{16}));
  auto pi = std::find_if(d.begin(), d.end(), [](const auto& v) { return v.variable == 10; });
  ASSERT_NE(pi, d.end());
  EXPECT_EQ(pi->type, 2);
}

TEST(CodegenFiles, SourceListCommandsAndDeterminism) {
  const std::map<std::string, std::string> src = {{"z.trs", ":label SYSTEM_START\nZ\n"},
                                                  {"sub/a.trs", ":label A\n:return\n"}};
  auto c = compile(src);
  ASSERT_EQ(c->result.exit_code, 0) << c->result.output;
  ASSERT_EQ(c->load(), 0);
  ASSERT_EQ(c->program.source_names.size(), 2u);
  // Source names are stored with backslash separators in path order, so sub\a.trs is file 0 and
  // z.trs file 1.
  EXPECT_EQ(c->program.source_names[0], "sub\\a.trs");
  EXPECT_EQ(c->program.source_names[1], "z.trs");
  EXPECT_EQ(c->program.source_values[1], 3);  // instruction count: MSGTEXT, MSGEND, RETURN
  EXPECT_EQ(c->program.files.size(), 2u);
  EXPECT_EQ(c->program.version, 481u);
  // trc.tbn holds the whole command table.
  ASSERT_EQ(c->program.commands.size(), 119u);
  for (int id = 0; id < 119; ++id) {
    EXPECT_EQ(c->program.commands[id].name, script::kCommandTable[id].name);
    ASSERT_EQ(c->program.commands[id].args.size(), script::kCommandTable[id].args.size());
  }
  EXPECT_EQ(c->program.commands[script::kCmdGosub].args[17].value_class, script::kRaw);
  EXPECT_EQ(c->program.named_keys[10], 13);  // named key 10 is Enter
  // Compiling again gives the same bytes.
  auto again = compile(src);
  ASSERT_EQ(again->result.exit_code, 0);
  // Each output file must have content and match byte for byte across two compiles of the same
  // sources.
  for (const char* f : {"trbin/tre.tbn", "trbin/trc.tbn", "trbin/trt.tbn", "trbin/trt_list.tbn", "trbin/trv.tbn",
                        "trbin/trl.tbn", "trbin/trcfg.tbn", "trbin/trt00000.tbn", "trbin/trt00001.tbn"}) {
    EXPECT_FALSE(c->project->read(f).empty()) << f;
    EXPECT_EQ(c->project->read(f), again->project->read(f)) << f;
  }
}

// A lead byte followed by 0x5C must be copied as one character, not read as a backslash escape.
// Both source encodings must produce the same Shift-JIS bytes.
TEST(CodegenText, ShiftJisOutputFromUtf8AndShiftJisSources) {
  // "あ表" in UTF-8 and in Shift-JIS; 表 has 0x5C as its second byte.
  const std::string utf8 = "\xE3\x81\x82\xE8\xA1\xA8";
  const std::string sjis = "\x82\xA0\x95\x5C";
  for (const std::string& text : {utf8, sjis}) {
    // The text goes both into a string literal and a message line, so the expression path and the
    // message path are each checked.
    auto c = compile_main(":text t = \"" + text + "\"\n" + text + "\n");
    ASSERT_EQ(c->result.exit_code, 0) << c->result.output;
    ASSERT_EQ(c->load(), 0);
    ScriptFile* b = c->body(0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(instruction_text(*b, 0), "MSGTEXT 0:" + sjis);
    // The text variable is the last declaration, so back() is its record.
    const auto& decl = c->program.declarations.back();
    EXPECT_EQ(disassemble(decl.text_code.data(), decl.text_code.size()), "M\"" + sjis + "\"");
  }
}

}  // namespace
}  // namespace tr::test
