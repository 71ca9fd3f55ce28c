#pragma once
// The command table: the 119 command slots with their names and argument definitions
// (argument name, value class, range-check kind). Declared once, here; the engine's
// argument evaluation reads it through trc.tbn, the compiler writes trc.tbn from it and
// resolves argument names with it, and handlers name their ids through it.
//
// An argument's id is its index in the command's list. Ids that a command does not use
// are listed with an empty name (they cannot be written in a source and are never
// evaluated). Value classes: 0 number (evaluated to a 64-bit integer before the handler
// runs), 1 text (evaluated to text), 2 raw (the handler evaluates or reads it itself).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tr::script {

inline constexpr int kCommandCount = 119;

enum ValueClass : std::uint8_t { kNumber = 0, kTextArg = 1, kRaw = 2 };

struct ArgDef {
  std::string_view name;
  std::uint8_t value_class = kNumber;
  std::uint8_t check = 0;  // range-check kind 0..28
};

struct CommandDef {
  std::string_view name;  // empty for the unnamed slots
  std::span<const ArgDef> args;
};

/// Command ids the runtime and the compiler refer to by name.
enum CommandId : int {
  kCmdNop0 = 0, kCmdLayer = 1, kCmdLayerFx = 2, kCmdLayerDel = 3, kCmdLayerInfo = 4,
  kCmdClipSet = 5, kCmdClipGet = 6, kCmdNop7 = 7, kCmdCsvRead = 8, kCmdMsgBox = 10,
  kCmdElseIf = 11, kCmdEmote = 12, kCmdEmoteInfo = 13, kCmdEnd = 14, kCmdCmdSwitch = 15,
  kCmdNop16 = 16, kCmdFileOp = 21, kCmdFileInfo = 22, kCmdFlash = 23, kCmdFlashStop = 24,
  kCmdFlashInfo = 25, kCmdRealDim = 26, kCmdTextStyle = 27, kCmdTextInfo = 28,
  kCmdFrameRate = 29, kCmdGoto = 43, kCmdGosub = 44, kCmdIf = 45, kCmdElse = 46,
  kCmdIfBreak = 47, kCmdIfContinue = 48, kCmdIfEnd = 49, kCmdInputSwitch = 50,
  kCmdIntDim = 51, kCmdLabelExist = 53, kCmdLet = 54, kCmdDataLoad = 55, kCmdLoop = 56,
  kCmdLoopBreak = 57, kCmdLoopContinue = 58, kCmdLoopEnd = 59, kCmdMath = 61,
  kCmdDepthProject = 62, kCmdMenu = 63, kCmdMenuPopup = 64, kCmdMenuDel = 65,
  kCmdMenuInfo = 66, kCmdNop67 = 67, kCmdNop68 = 68, kCmdNop69 = 69, kCmdMouse = 70,
  kCmdMovie = 71, kCmdMovieStop = 72, kCmdMovieInfo = 73, kCmdNop74 = 74, kCmdRegRead = 76,
  kCmdReturn = 77, kCmdMsgEnd = 79, kCmdDataSave = 84, kCmdDataClear = 85, kCmdDataNop = 86,
  kCmdSound = 87, kCmdSoundDel = 88, kCmdSoundInfo = 89, kCmdStrDim = 90, kCmdEngineSet = 91,
  kCmdScriptInfo = 92, kCmdTask = 93, kCmdTaskEnd = 94, kCmdTaskInfo = 95, kCmdMsgSet = 96,
  kCmdMsgInfo = 97, kCmdTray = 98, kCmdNop99 = 99, kCmdVarUtil = 100, kCmdVarInfo = 101,
  kCmdWait = 102, kCmdScreen = 103, kCmdScreenHide = 104, kCmdScreenInfo = 105,
  kCmdMsgText = 106, kCmdLayerFrame = 107, kCmdLayerFrameDel = 108, kCmdLayerFrameInfo = 109,
  kCmdMsgValue = 110, kCmdSysFunc = 114,
};

/// The table, indexed by command id.
extern const std::array<CommandDef, kCommandCount> kCommandTable;

/// A named command whose handler is not built yet. Its slot keeps the undefined-command
/// handler, so a script that reaches it stops with 900050; the compiler still accepts it
/// and the command reference marks it "not yet available".
struct UnbuiltCommand {
  int id;
  std::string_view name;  // as in kCommandTable
};

/// The one list of named commands that no subsystem provides yet, in id order. Every
/// other named slot has a handler from exactly one subsystem's command bindings.
std::span<const UnbuiltCommand> not_yet_built();
/// True when command `id` is on the not-yet-built list.
bool is_not_yet_built(int id);

/// Command id of a name (exact, upper case), or -1. Unnamed slots are not found.
int find_command(std::string_view name);
/// Argument id of a name within a command, or -1.
int find_argument(int command, std::string_view name);

/// Accepted range of a range-check kind: [min, max] for kinds 3..23, 26 and 27 use the
/// screen size at run time (max is then -1 here). Kinds 0, 1, 2, 24, 25 and 28 have their
/// own rules in the argument evaluation.
struct RangeCheck {
  std::int64_t min;
  std::int64_t max;
};
inline constexpr std::array<RangeCheck, 29> kRangeChecks = {{
    {0, 0},        {0, 0},       {1, 0},      {0, 1},      {0, 2},     {0, 3},      {1, 3},     {0, 4},
    {0, 8},        {1, 8},       {0, 15},     {0, 18},     {0, 256},   {1, 256},    {0, 512},   {0, 1024},
    {1, 1024},     {128, 1024},  {0, 2048},   {1, 2048},   {0, 8192},  {1, 8192},   {16, 8192}, {128, 8192},
    {-1, 0xFFFFFF}, {0, 0xFFFFFF}, {0, -1},   {0, -1},     {0, 3},
}};

}  // namespace tr::script
