// The engine's loaders on files compiled by trcom: every start-up check and its message,
// the configuration limits, bodies loaded once, label lookup through the buckets and the
// load-time resolution of jump targets.

#include <gtest/gtest.h>

#include <cstring>
#include <unordered_map>

#include "core/build_secrets.h"
#include "core/hash.h"
#include "core/sjis.h"
#include "script/command_table.h"
#include "tests/compiler/compiled_test_util.h"

namespace tr::test {
namespace {

// Writes v little-endian into four existing bytes at `at`, so b must already hold at least at + 4
// bytes.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Overwrites a compiled file in the project folder so the next load sees the changed bytes.
std::string write_back(Compiled& c, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  c.project->write(name, std::string(bytes.begin(), bytes.end()));
  return name;
}

TEST(Loader, StartupFilesFillTheTables) {
  auto c = compile_main("Hi\n");
  ASSERT_EQ(c->result.exit_code, 0) << c->result.output;
  // load gives 0 on success and -1 on failure.
  ASSERT_EQ(c->load(), 0);
  EXPECT_EQ(c->errors->report_count(), 0);
  // tre.tbn: the default texts, in CP932, reach the error reporter.
  const auto want = sjis::from_utf8("ラベル[%s]が\n存在しません。");
  ASSERT_TRUE(want);
  EXPECT_EQ(c->errors->text_for(108180), *want);
  // A number with no text falls back to the unknown-number text, converted to CP932 in the same
  // way.
  EXPECT_EQ(c->errors->text_for(12345), sjis::from_utf8(devsupport::kUnknownNumberText).value_or(""));
  EXPECT_LE(c->program.messages.size(), 256u);
  EXPECT_EQ(c->program.library_errors[2], sjis::from_utf8("ファイルまたはフォルダが存在しません。").value_or(""));
  EXPECT_EQ(c->program.source_name(0), "main.trs");
  EXPECT_EQ(c->program.command_name(script::kCmdGosub), "GOSUB");
  // Argument id 34 of TASK must carry the name "label" in the loaded tables.
  ASSERT_NE(c->program.argument(script::kCmdTask, 34), nullptr);
  EXPECT_EQ(c->program.argument(script::kCmdTask, 34)->name, "label");
}

TEST(Loader, FailuresReportTheirNumbers) {
  struct Case {
    const char* name;
    std::function<void(Compiled&)> damage;
    int number;
  };
  // Each case damages one start-up file of a fresh compile and gives the report number the loader
  // must raise.
  const Case cases[] = {
      {"version 480", [](Compiled& c) {
         auto b = c.project->read("trbin/trt.tbn");
         // Puts 480 into the 32-bit field at offset 4 of trt.tbn; the loader must refuse it with
         // 105000.
         put32(b, 4, 480);
         write_back(c, "trbin/trt.tbn", b);
       }, 105000},
      {"missing file", [](Compiled& c) { std::filesystem::remove(c.project->dir() / "trbin/trv.tbn"); }, 104060},
      {"file number beyond the count", [](Compiled& c) {
         auto b = c.project->read("trbin/trt_list.tbn");
         // Puts 1 into the field at offset 12 of the file list, a file number beyond the one
         // compiled body.
         put32(b, 12, 1);
         write_back(c, "trbin/trt_list.tbn", b);
       }, 901030},
      {"truncated labels", [](Compiled& c) {
         auto b = c.project->read("trbin/trl.tbn");
         // Cutting off three bytes leaves the label data shorter than the file claims.
         b.resize(b.size() - 3);
         write_back(c, "trbin/trl.tbn", b);
       }, 104010},
  };
  for (const auto& k : cases) {
    auto c = compile_main("Hi\n");
    ASSERT_EQ(c->result.exit_code, 0) << c->result.output;
    k.damage(*c);
    EXPECT_EQ(c->load(), -1) << k.name;
    EXPECT_EQ(c->errors->last_number(), k.number) << k.name;
    // A failed load also raises the quit flag through the reporter.
    EXPECT_EQ(c->quit, 1) << k.name;
  }
}

TEST(Loader, MissingFileNamesIt) {
  auto c = compile_main("Hi\n");
  std::filesystem::remove(c->project->dir() / "trbin/tre.tbn");
  EXPECT_EQ(c->load(), -1);
  EXPECT_EQ(c->errors->last_number(), 104060);
  // The report names the path with a backslash, the form the loader asks for before the test
  // reader turns it into a slash.
  EXPECT_NE(c->errors->last_text().find("trbin\\tre.tbn"), std::string::npos) << c->errors->last_text();
}

// trcfg.tbn through the project file: size limits, caption limits.
TEST(Loader, EngineConfigurationChecks) {
  struct Case {
    const char* project;
    int result;
    int number;  // last report, 0 = none
    int width, height;
    const char* caption;
  };
  const std::string c128(128, 'x'), c129(129, 'x');
  // Width must lie in 128..8192 and height in 16..8192, otherwise 901020. 0 by 0 takes the sizes
  // given to the parser, here 1366 by 768, and a project without a caption gets a single space.
  const Case cases[] = {
      {"width = 800\nheight = 600\ncaption = Game\n", 0, 0, 800, 600, "Game"},
      {"width = 127\nheight = 600\n", -1, 901020, 0, 0, nullptr},
      {"width = 800\nheight = 8193\n", -1, 901020, 0, 0, nullptr},
      {"width = 8193\nheight = 600\n", -1, 901020, 0, 0, nullptr},
      {"width = 800\nheight = 15\n", -1, 901020, 0, 0, nullptr},
      {"width = 128\nheight = 16\n", 0, 0, 128, 16, " "},
      {"width = 8192\nheight = 8192\n", 0, 0, 8192, 8192, " "},
      {"width = 0\nheight = 0\n", 0, 0, 1366, 768, " "},
  };
  for (const auto& k : cases) {
    auto c = compile_main("Hi\n", k.project);
    ASSERT_EQ(c->result.exit_code, 0) << c->result.output;
    script::EngineConfig cfg;
    const auto bytes = c->project->read("trbin/trcfg.tbn");
    // Parses trcfg.tbn directly; the last two arguments are the sizes used when the project gives
    // 0.
    EXPECT_EQ(script::parse_engine_config(bytes, cfg, *c->errors, 1366, 768), k.result) << k.project;
    EXPECT_EQ(c->errors->last_number(), k.number) << k.project;
    if (k.result == 0) {
      EXPECT_EQ(cfg.screen_width, k.width) << k.project;
      EXPECT_EQ(cfg.screen_height, k.height) << k.project;
      EXPECT_EQ(cfg.caption, k.caption) << k.project;
    }
  }
  // A 128-character caption is accepted and a 129-character one is refused with 901000.
  for (const auto& [caption, result] : {std::pair{c128, 0}, std::pair{c129, -1}}) {
    auto c = compile_main("Hi\n", "caption = " + caption + "\n");
    ASSERT_EQ(c->result.exit_code, 0) << c->result.output;
    script::EngineConfig cfg;
    EXPECT_EQ(script::parse_engine_config(c->project->read("trbin/trcfg.tbn"), cfg, *c->errors, 800, 600), result);
    if (result == 0) {
      EXPECT_EQ(cfg.caption, caption);
    } else {
      EXPECT_EQ(c->errors->last_number(), 901000);
    }
  }
}

TEST(Loader, EngineConfigurationFields) {
  auto c = compile_main("Hi\n",
                        "width = 1024\nheight = 768\nimages = webp png\nsounds = wav\nframe_thread = 1\ndebug = 1\n"
                        "sound = 2\nresizable = 1\nframe_style = 3\nshow_at_first_frame = 0\n");
  ASSERT_EQ(c->result.exit_code, 0) << c->result.output;
  auto bytes = c->project->read("trbin/trcfg.tbn");
  script::EngineConfig cfg;
  ASSERT_EQ(script::parse_engine_config(bytes, cfg, *c->errors, 800, 600), 0);
  // The formats appear in image_order in the project's order, and the slot after them holds 0.
  EXPECT_EQ(cfg.image_order[0], 6);
  EXPECT_EQ(cfg.image_order[1], 1);
  EXPECT_EQ(cfg.image_order[2], 0);
  EXPECT_EQ(cfg.sound_order[0], 2);
  EXPECT_EQ(cfg.frame_thread, 1);
  EXPECT_EQ(cfg.debug_mode, 1);
  EXPECT_EQ(cfg.sound_mode, 2);
  EXPECT_EQ(cfg.resizable, 1);
  EXPECT_EQ(cfg.frame_style, 3);
  EXPECT_EQ(cfg.show_first_frame, 0);
  // A 1024 by 768 screen gives a 1024 by 1024 texture.
  EXPECT_EQ(cfg.texture_width, 1024);
  EXPECT_EQ(cfg.texture_height, 1024);
  // The frame-thread switch must be 0 or 1.
  put32(bytes, 40, 2);
  EXPECT_EQ(script::parse_engine_config(bytes, cfg, *c->errors, 800, 600), -1);
  EXPECT_EQ(c->errors->last_number(), 901020);
}

TEST(Loader, BodyIsDescrambledAndReadOnce) {
  auto c = compile_main(":int x\n:x = 1\n");
  ASSERT_EQ(c->result.exit_code, 0);
  ASSERT_EQ(c->load(), 0);
  // The key is the CRC-32 of the identification string, most significant byte first.
  const std::uint32_t crc = crc32(build::kIdentification, std::strlen(build::kIdentification));
  const auto key = script::script_key();
  EXPECT_EQ(key[0], crc >> 24);
  EXPECT_EQ(key[3], crc & 0xFF);
  // The stored code section is scrambled: the first instruction (LET, 2 arguments) is
  // not stored as it is.
  const auto raw = c->project->read("trbin/trt00000.tbn");
  ASSERT_GT(raw.size(), 36u);
  // Offset 32 starts the code section; XOR with the key bytes recovers the command and its
  // argument count.
  EXPECT_EQ(raw[32] ^ key[0], script::kCmdLet);
  EXPECT_EQ(raw[33] ^ key[1], 2);
  const int before = c->reads;
  script::ScriptFile* first = c->body(0);
  ASSERT_NE(first, nullptr);
  // The first body call reads the file once; a second call returns the same pointer without
  // reading again.
  EXPECT_EQ(c->reads, before + 1);
  EXPECT_EQ(c->body(0), first);
  EXPECT_EQ(c->reads, before + 1);
  EXPECT_EQ(first->commands[0], script::kCmdLet);
  EXPECT_EQ(first->lines[0], 3);
  // The view's pointers are checked to be the body's own arrays.
  const auto v = first->view();
  EXPECT_EQ(v.words, first->words.data());
  EXPECT_EQ(v.first_args[0], first->arguments.data());
  EXPECT_EQ(c->body(1), nullptr);  // no such file number
}

TEST(Loader, DamagedBodyIsNotLoaded) {
  auto c = compile_main(":int x\n:x = 1\n");
  ASSERT_EQ(c->load(), 0);
  auto b = c->project->read("trbin/trt00000.tbn");
  put32(b, 20, 1000000);  // expression section larger than the file
  write_back(*c, "trbin/trt00000.tbn", b);
  EXPECT_EQ(c->body(0), nullptr);
  // A failed body load leaves no file entry in the program.
  EXPECT_EQ(c->program.file(0), nullptr);
}

TEST(Loader, BindingUsesTheHandlerTable) {
  auto c = compile_main(":WAIT frames=1\n");
  ASSERT_EQ(c->load(), 0);
  std::vector<int> asked;
  // A captureless lambda turned into a function pointer, so its address identifies what the loader
  // stored.
  static int (*const marker)(Engine&) = [](Engine&) { return 7; };
  c->program.gate = [](Engine&) { return 9; };
  auto ctx = c->context();
  ctx.handler = [&](int id) {
    asked.push_back(id);
    return marker;
  };
  script::ScriptFile* b = script::load_body(ctx, 0);
  ASSERT_NE(b, nullptr);
  // The callback is asked for WAIT and then RETURN. Instruction 1 stores the callback's result,
  // while instruction 0 stores the program's gate.
  EXPECT_EQ(asked, (std::vector<int>{script::kCmdWait, script::kCmdReturn}));
  EXPECT_EQ(b->handlers[1][0], marker);
  EXPECT_EQ(b->handlers[0][0], c->program.gate);
}

// Two label names with the same MurmurHash2: found by a search over generated names.
std::pair<std::string, std::string> colliding_names() {
  // Hashes L0, L1, … until one hash repeats, then returns the earlier name and the later one; the
  // loop has no other exit.
  std::unordered_map<std::uint32_t, std::string> seen;
  for (int i = 0;; ++i) {
    std::string name = "L" + std::to_string(i);
    auto [it, inserted] = seen.emplace(name_hash(name), name);
    if (!inserted) return {it->second, name};
  }
}

TEST(Loader, LabelsWithEqualHashesAreToldApart) {
  const auto [a, b] = colliding_names();
  ASSERT_EQ(name_hash(a), name_hash(b));
  // The two gotos are instructions 0 and 1, so their first arguments show which label index each
  // one resolved to.
  auto c = compile_main(":goto " + b + "\n:goto " + a + "\n:label " + a + "\nA\n:label " + b + "\nB\n");
  ASSERT_EQ(c->result.exit_code, 0) << c->result.output;
  ASSERT_EQ(c->load(), 0);
  const auto& t = c->program.labels;
  const int ia = t.find(a), ib = t.find(b);
  ASSERT_GE(ia, 0);
  ASSERT_GE(ib, 0);
  EXPECT_NE(ia, ib);
  EXPECT_EQ(t.labels[ia].name, a);
  EXPECT_EQ(t.labels[ib].name, b);
  EXPECT_EQ(t.labels[ia].instruction, 2);
  EXPECT_EQ(t.labels[ib].instruction, 4);
  // A name absent from the table gives -1.
  EXPECT_EQ(t.find(a + "x"), -1);
  script::ScriptFile* body = c->body(0);
  ASSERT_NE(body, nullptr);
  ASSERT_TRUE(body->first_args[0]->resolved());
  ASSERT_TRUE(body->first_args[1]->resolved());
  EXPECT_EQ(body->first_args[0]->label(), ib);
  EXPECT_EQ(body->first_args[1]->label(), ia);
}

TEST(Loader, LabelLookupIsCaseSensitiveAndHonoursTheBucketStart) {
  auto c = compile_main(":label Start\n:label start\n");
  ASSERT_EQ(c->load(), 0);
  auto& t = c->program.labels;
  const int upper = t.find("Start"), lower = t.find("start");
  ASSERT_GE(upper, 0);
  ASSERT_GE(lower, 0);
  EXPECT_NE(upper, lower);
  EXPECT_EQ(t.find("START"), -1);
  // A bucket pointing past the end finds nothing. (Bucket 0 would not do: the test needs a
  // name that hashes elsewhere.)
  const std::uint32_t h = name_hash("start");
  ASSERT_NE(h >> 24, 0u);
  // Setting the bucket to labels.size() makes the search for names in that bucket start past the
  // last label.
  t.buckets[h >> 24] = static_cast<std::int32_t>(t.labels.size());
  EXPECT_EQ(t.find("start"), -1);
}

TEST(Loader, UnresolvedJumpKeepsItsExpression) {
  // A label computed in parentheses and one in brackets cannot be resolved when the body is
  // loaded.
  auto c = compile_main(":goto (str(1))\n:call [sys.taskname]\n");
  ASSERT_EQ(c->result.exit_code, 0) << c->result.output;
  ASSERT_EQ(c->load(), 0);
  script::ScriptFile* b = c->body(0);
  ASSERT_NE(b, nullptr);
  const auto& go = *b->first_args[0];
  EXPECT_FALSE(go.resolved());
  EXPECT_EQ(expression_of(*b, go), "B1 s");
  const auto& call = *b->first_args[1];
  // The unresolved call has gosub label 0 and keeps its expression.
  EXPECT_EQ(call.gosub_label(), 0);
  EXPECT_EQ(disassemble(b->expressions.data() + call.offset, call.length), "H125");
}

TEST(Loader, MessageTableKeepsAtMost256Entries) {
  auto c = compile_main("Hi\n");
  auto b = c->project->read("trbin/tre.tbn");
  // Append 300 more entries and raise the count: only the first 256 are kept.
  std::uint32_t count = b[8] | (b[9] << 8);
  for (int i = 0; i < 300; ++i) {
    const std::uint32_t n = 700000 + i;
    // Each appended entry is a 32-bit little-endian number, the text "x" and a terminating zero.
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(n >> (8 * k)));
    b.push_back('x');
    b.push_back(0);
  }
  put32(b, 8, count + 300);
  write_back(*c, "trbin/tre.tbn", b);
  ASSERT_EQ(c->load(), 0);
  EXPECT_EQ(c->program.messages.size(), 256u);
  // The entries kept are the original count followed by the first 256 - count appended ones, so
  // the last number is 700000 + 255 - count.
  EXPECT_EQ(c->program.messages.back().first, static_cast<int>(700000 + 255 - count));
}

}  // namespace
}  // namespace tr::test
