// The English message table: complete, argument for argument the same as the Japanese
// texts, and taken by the engine's reporter (header and built-in texts included) when a
// project says "messages = english".

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "devsupport/errors.h"
#include "script/messages.h"
#include "tests/compiler/compiled_test_util.h"
#include "tools/trcom/english_messages.h"

namespace tr::test {
namespace {

// The printf conversions of a text, in order ("sdd" for "%s ... %d ... %d").
std::string conversions(const std::string& text) {
  // Skips the flags, width, precision and 'l' after each '%' and records the letter that follows,
  // e.g. "%-5ld" gives 'd' and "%%" gives '%'; a '%' as the last character is ignored.
  std::string out;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '%') continue;
    std::size_t j = i + 1;
    while (j < text.size() && std::string_view("0123456789.-+ #l").find(text[j]) != std::string_view::npos) ++j;
    if (j < text.size()) out += text[j];
    i = j;
  }
  return out;
}

// Texts built into the reporter; each must exist and have an English counterpart with the same
// conversions.
constexpr int kBuiltinNumbers[] = {100010, 104010, 104030, 104060, 104100, 104110, 104111, 104120,
                                   104130, 104140, 104150, 106010, 190010, 900040, 901040};

TEST(EnglishMessages, EveryNumberedTextIsTranslatedWithTheSameArguments) {
  std::map<int, std::string> english;
  for (const auto& [n, text] : trcom::english_message_table()) {
    // emplace fails on a repeated number, so a number listed twice in the English table fails the
    // test.
    EXPECT_TRUE(english.emplace(n, text).second) << "twice: " << n;
  }
  for (const auto& m : script::default_messages()) {
    ASSERT_TRUE(english.count(m.number)) << "no English text for " << m.number;
    EXPECT_EQ(conversions(english[m.number]), conversions(m.utf8)) << m.number;
  }
  for (int n : kBuiltinNumbers) {
    ASSERT_NE(devsupport::builtin_text(n), nullptr) << n;
    ASSERT_TRUE(english.count(n)) << "no English text for built-in " << n;
    EXPECT_EQ(conversions(english[n]), conversions(devsupport::builtin_text(n))) << n;
  }
  ASSERT_TRUE(english.count(devsupport::kHeaderNumber));
  // The header takes one text and then one number, for its file and line fields.
  EXPECT_EQ(conversions(english[devsupport::kHeaderNumber]), "sd");
  // Only the number of library error texts is compared, not their contents.
  EXPECT_EQ(trcom::english_library_errors().size(), script::library_error_texts().size());
}

TEST(EnglishMessages, ATranslatedTableSpeaksForTheBuiltInTextsAndTheHeader) {
  std::uint8_t quit = 0;
  devsupport::ErrorReporter reporter(&quit);
  const std::string japanese_header = reporter.location_header();
  reporter.set_message_table({{104060, "file says"}});
  EXPECT_NE(reporter.text_for(104060), "file says") << "built-in texts come first in a plain table";

  // Unlike the one-entry table above, the full English table replaces both the built-in text and
  // the location header.
  reporter.set_message_table(trcom::english_message_table());
  EXPECT_EQ(reporter.text_for(104060), "The file\n[%s]\ndoes not exist.");
  EXPECT_EQ(reporter.text_for(101230), "The layer\n[%s]\ndoes not exist.");
  EXPECT_EQ(reporter.location_header(), "[File]\n%s\n\n[Line]\n%d\n\n[Message]\n\n");
  EXPECT_NE(reporter.location_header(), japanese_header);
}

TEST(EnglishMessages, AProjectSelectsThemAndTheEngineLoadsThem) {
  auto c = compile_main(":END\n", std::string(kDefaultProject) + "messages = english\n");
  ASSERT_EQ(c->result.exit_code, 0) << c->result.output;
  // After a successful load the reporter returns the English texts that the compiled project
  // selected.
  ASSERT_EQ(c->load(), 0);
  EXPECT_EQ(c->errors->text_for(108180), "The label\n[%s]\ndoes not exist.");
  EXPECT_EQ(c->errors->location_header(), "[File]\n%s\n\n[Line]\n%d\n\n[Message]\n\n");
}

}  // namespace
}  // namespace tr::test
