// The command wiring: every named slot of the command table is filled by exactly one
// subsystem's bindings or is on the not-yet-built list, start-up's one install step puts
// each binding where it belongs, and the command reference tells authors which commands
// are not yet available.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "host/command_wiring.h"
#include "host/engine.h"
#include "script/command_table.h"
#include "script/runtime.h"

namespace tr::test {
namespace {

// Which subsystem table binds each slot ("" none), failing on a slot bound twice.
std::array<std::string, script::kCommandCount> owners() {
  std::array<std::string, script::kCommandCount> owner;
  for (const SubsystemCommands& table : command_tables()) {
    for (const script::CommandBinding& b : table.bindings) {
      EXPECT_TRUE(b.id >= 0 && b.id < script::kCommandCount) << table.subsystem << " binds slot " << b.id;
      EXPECT_NE(b.handler, nullptr) << table.subsystem << " binds slot " << b.id << " to no handler";
      if (b.id < 0 || b.id >= script::kCommandCount) continue;
      EXPECT_EQ(owner[b.id], "") << "slot " << b.id << " is bound by " << owner[b.id] << " and " << table.subsystem;
      owner[b.id] = std::string(table.subsystem);
    }
  }
  return owner;
}

TEST(CommandWiring, EveryNamedSlotHasOneHandlerOrIsNotYetBuilt) {
  const auto owner = owners();
  for (int id = 0; id < script::kCommandCount; ++id) {
    const std::string_view name = script::kCommandTable[id].name;
    const bool bound = !owner[id].empty();
    const bool pending = script::is_not_yet_built(id);
    if (name.empty()) {
      EXPECT_FALSE(bound || pending) << "unnamed slot " << id << " is wired";
    } else {
      EXPECT_TRUE(bound != pending) << name << " (" << id << ") is "
                                    << (bound ? "bound by " + owner[id] + " and on the not-yet-built list"
                                              : "neither bound nor on the not-yet-built list");
    }
  }
}

TEST(CommandWiring, NotYetBuiltListMatchesTheCommandTable) {
  int previous = -1;
  for (const script::UnbuiltCommand& c : script::not_yet_built()) {
    ASSERT_TRUE(c.id >= 0 && c.id < script::kCommandCount) << c.name;
    EXPECT_EQ(c.name, script::kCommandTable[c.id].name) << "slot " << c.id;
    EXPECT_GT(c.id, previous) << "the list is in id order, each id once";
    previous = c.id;
  }
}

TEST(CommandWiring, StartUpInstallsEveryBindingAndLeavesTheRestUndefined) {
  Engine engine{EngineOptions{}};
  engine.script = script::create_runtime(engine);
  install_all_commands(engine);
  const auto owner = owners();
  for (const SubsystemCommands& table : command_tables()) {
    for (const script::CommandBinding& b : table.bindings) {
      EXPECT_EQ(script::command_handler(engine, b.id), b.handler) << table.subsystem << " slot " << b.id;
    }
  }
  for (const script::UnbuiltCommand& c : script::not_yet_built()) {
    EXPECT_EQ(script::command_handler(engine, c.id), &script::undefined_command) << c.name;
  }
  engine.script.reset();
}

// Appendix A of the language guide: one row per slot, "| id | `NAME` ... |"; a command on
// the not-yet-built list carries the mark, no other command does.
TEST(CommandWiring, LanguageGuideMarksTheCommandsNotYetAvailable) {
  const char* source_dir = std::getenv("TR_SOURCE_DIR");
  ASSERT_NE(source_dir, nullptr);
  std::ifstream in(std::string(source_dir) + "/docs/script-language.md");
  ASSERT_TRUE(in) << "docs/script-language.md";
  const std::string kMark = "(not yet available)";
  std::array<int, script::kCommandCount> rows{};
  bool in_appendix = false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) in_appendix = line.rfind("## Appendix A", 0) == 0;
    if (!in_appendix || line.rfind("| ", 0) != 0) continue;
    std::istringstream cells(line.substr(2));
    int id = -1;
    std::string bar, command;
    if (!(cells >> id >> bar) || bar != "|" || id < 0 || id >= script::kCommandCount) continue;
    std::getline(cells, command, '|');
    ++rows[id];
    const std::string_view name = script::kCommandTable[id].name;
    if (name.empty()) continue;
    EXPECT_NE(command.find("`" + std::string(name) + "`"), std::string::npos) << "row " << id << ": " << line;
    EXPECT_EQ(command.find(kMark) != std::string::npos, script::is_not_yet_built(id))
        << name << (script::is_not_yet_built(id) ? " needs the mark " : " must not carry the mark ") << kMark;
  }
  for (int id = 0; id < script::kCommandCount; ++id) EXPECT_EQ(rows[id], 1) << "rows for slot " << id;
}

}  // namespace
}  // namespace tr::test
