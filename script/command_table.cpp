// The command table. Every slot lists its arguments in id order; unused ids carry an
// empty name. Argument names are lower case and are what sources write ("TASK label=...").

#include "script/command_table.h"

namespace tr::script {

namespace {

constexpr ArgDef N(std::string_view name, std::uint8_t check = 0) { return ArgDef{name, kNumber, check}; }
constexpr ArgDef T(std::string_view name) { return ArgDef{name, kTextArg, 0}; }
constexpr ArgDef R(std::string_view name) { return ArgDef{name, kRaw, 0}; }
constexpr ArgDef U() { return ArgDef{"", kNumber, 0}; }  // unused id

// --- Flow control, variables and tasks ----------------------------------------------

// IF / ELSEIF / LOOP: the compiler puts jump targets (instruction indices) into the
// length field of the "next", "end" and "exit" records; these are never evaluated.
constexpr ArgDef kIf[] = {R("condition"), R("next"), R("end")};
constexpr ArgDef kElseIf[] = {R("condition"), R("next")};
constexpr ArgDef kLoop[] = {N("count"), R("exit")};
constexpr ArgDef kCount[] = {N("count")};  // IFBREAK, IFCONTINUE, LOOPBREAK, LOOPCONTINUE
constexpr ArgDef kGoto[] = {T("label")};
// GOSUB: 0 label, 1..16 integer parameters, 17..32 float parameters (raw: the handler
// evaluates them as floats), 33..48 text parameters.
constexpr ArgDef kGosub[] = {
    T("label"),
    N("i1"), N("i2"), N("i3"), N("i4"), N("i5"), N("i6"), N("i7"), N("i8"),
    N("i9"), N("i10"), N("i11"), N("i12"), N("i13"), N("i14"), N("i15"), N("i16"),
    R("f1"), R("f2"), R("f3"), R("f4"), R("f5"), R("f6"), R("f7"), R("f8"),
    R("f9"), R("f10"), R("f11"), R("f12"), R("f13"), R("f14"), R("f15"), R("f16"),
    T("s1"), T("s2"), T("s3"), T("s4"), T("s5"), T("s6"), T("s7"), T("s8"),
    T("s9"), T("s10"), T("s11"), T("s12"), T("s13"), T("s14"), T("s15"), T("s16"),
};
// RETURN: 0..15 integer values, 16..31 float values (raw), 32..47 text values.
constexpr ArgDef kReturn[] = {
    N("i1"), N("i2"), N("i3"), N("i4"), N("i5"), N("i6"), N("i7"), N("i8"),
    N("i9"), N("i10"), N("i11"), N("i12"), N("i13"), N("i14"), N("i15"), N("i16"),
    R("f1"), R("f2"), R("f3"), R("f4"), R("f5"), R("f6"), R("f7"), R("f8"),
    R("f9"), R("f10"), R("f11"), R("f12"), R("f13"), R("f14"), R("f15"), R("f16"),
    T("s1"), T("s2"), T("s3"), T("s4"), T("s5"), T("s6"), T("s7"), T("s8"),
    T("s9"), T("s10"), T("s11"), T("s12"), T("s13"), T("s14"), T("s15"), T("s16"),
};
constexpr ArgDef kLabelExist[] = {T("label"), N("result")};
constexpr ArgDef kInputSwitch[] = {N("keyboard"), N("joystick"), N("mouse")};
// LET and the dimensioning commands evaluate both records themselves.
constexpr ArgDef kLet[] = {R("target"), R("value")};
constexpr ArgDef kDim[] = {R("target"), R("value")};
constexpr ArgDef kMath[] = {
    N("result"), R("input"), R("input2"), T("text"),
    N("sin"), N("asin"), N("sinh"), N("cos"), N("acos"), N("cosh"), N("tan"), N("atan"),
    N("atan2"), N("tanh"), N("sqrt"), N("abs"), N("exp"), N("log"), N("log10"), N("pow"),
    N("random"), N("crc32"),
};
constexpr ArgDef kDepthProject[] = {N("base"), N("coords")};
constexpr ArgDef kVarUtil[] = {
    N("source"), N("result"), N("remove"), N("substring"), N("start"), N("length"),
    N("convert"), N("upper"), N("mbupper"), N("lower"), N("mblower"), N("tofull"),
    N("tohalf"), N("resize"), N("insert"), N("delete"), N("reset"),
    N("int1"), N("int2"), N("int3"), N("int4"),
    N("float1"), N("float2"), N("float3"), N("float4"),
    N("text1"), N("text2"), N("text3"), N("text4"),
};
// TASK: 4..13 integer parameters, 14..23 float parameters (their integer values are
// converted), 34 label, 35 saved task-state text, 37 run again this frame.
constexpr ArgDef kTask[] = {
    T("path"), N("run"), N("active"), N("order"),
    N("i1"), N("i2"), N("i3"), N("i4"), N("i5"), N("i6"), N("i7"), N("i8"), N("i9"), N("i10"),
    N("f1"), N("f2"), N("f3"), N("f4"), N("f5"), N("f6"), N("f7"), N("f8"), N("f9"), N("f10"),
    U(), U(), U(), U(), U(), U(), U(), U(), U(), U(),
    T("label"), T("state"), U(), N("now"),
};
constexpr ArgDef kTaskEnd[] = {T("path")};
constexpr ArgDef kWait[] = {N("frames"), N("ms")};

// --- Message box, text file, end, frame rate ----------------------------------------------

constexpr ArgDef kMsgBox[] = {
    T("caption"), T("text"), U(), U(), U(), U(), U(), U(), U(),
    T("initial"), T("answer"), N("result"), U(),
    N("okcancel"), N("yesno"), N("yesnocancel"), N("input"), N("maxlength"),
    N("default"), N("icon"), N("skip"), N("ignored1"), N("ignored2"),
};
constexpr ArgDef kCsvRead[] = {T("file"), N("count"), N("read"), N("result")};
constexpr ArgDef kEnd[] = {N("restart")};
constexpr ArgDef kFrameRate[] = {N("fps"), N("pacing")};

// --- Message window -----------------------------------------------------------------------

// MSGTEXT's record addresses the message bytes themselves (not expression code).
constexpr ArgDef kMsgText[] = {R("text")};
// MSGEND's record carries two words for the task (message number, source line); it is
// never evaluated.
constexpr ArgDef kMsgEnd[] = {R("mark")};
constexpr ArgDef kMsgSet[] = {
    T("layer"), N("mode"),
    N("advance1"), N("advance2"), N("advance3"), N("advance4"),
    N("skip1"), N("skip2"), N("skip3"), N("skip4"),
    N("delay"), N("newline"), N("page"), N("newline2"), N("page2"), N("click"), N("clear"),
    N("endnewline"), N("endpage"), N("endclick"),
};
constexpr ArgDef kMsgInfo[] = {
    U(), N("mode"), N("x"), N("y"), N("waiting"), N("endnewline"), N("endpage"), N("endclick"),
    N("result"),
};
constexpr ArgDef kMsgValue[] = {R("value")};

// --- Script information and utilities -------------------------------------------------------

// CMDSWITCH: argument k + 1 sets the switch of command k (1..119): "c1" .. "c119".
constexpr ArgDef kCmdSwitch[] = {
    U(), U(),
    N("c1"), N("c2"), N("c3"), N("c4"), N("c5"), N("c6"), N("c7"), N("c8"), N("c9"), N("c10"),
    N("c11"), N("c12"), N("c13"), N("c14"), N("c15"), N("c16"), N("c17"), N("c18"), N("c19"), N("c20"),
    N("c21"), N("c22"), N("c23"), N("c24"), N("c25"), N("c26"), N("c27"), N("c28"), N("c29"), N("c30"),
    N("c31"), N("c32"), N("c33"), N("c34"), N("c35"), N("c36"), N("c37"), N("c38"), N("c39"), N("c40"),
    N("c41"), N("c42"), N("c43"), N("c44"), N("c45"), N("c46"), N("c47"), N("c48"), N("c49"), N("c50"),
    N("c51"), N("c52"), N("c53"), N("c54"), N("c55"), N("c56"), N("c57"), N("c58"), N("c59"), N("c60"),
    N("c61"), N("c62"), N("c63"), N("c64"), N("c65"), N("c66"), N("c67"), N("c68"), N("c69"), N("c70"),
    N("c71"), N("c72"), N("c73"), N("c74"), N("c75"), N("c76"), N("c77"), N("c78"), N("c79"), N("c80"),
    N("c81"), N("c82"), N("c83"), N("c84"), N("c85"), N("c86"), N("c87"), N("c88"), N("c89"), N("c90"),
    N("c91"), N("c92"), N("c93"), N("c94"), N("c95"), N("c96"), N("c97"), N("c98"), N("c99"), N("c100"),
    N("c101"), N("c102"), N("c103"), N("c104"), N("c105"), N("c106"), N("c107"), N("c108"), N("c109"),
    N("c110"), N("c111"), N("c112"), N("c113"), N("c114"), N("c115"), N("c116"), N("c117"), N("c118"),
    N("c119"),
};
constexpr ArgDef kScriptInfo[] = {N("name"), N("count"), N("value"), N("emote"), N("index"), N("result")};
constexpr ArgDef kTaskInfo[] = {
    T("path"), N("result"), N("exists"), N("run"), N("active"), N("order"), N("source"),
    N("file"), N("line"), N("outersource"), N("outerfile"), N("outerline"), N("state"),
    N("word2"), U(), U(), N("blocks"), N("calls"), N("loops"), N("snapshot"),
};
constexpr ArgDef kVarInfo[] = {
    N("target"), N("result"), N("type"), N("charwidth"), N("dims"),
    N("size1"), N("size2"), N("size3"), N("size4"), N("size5"), N("size6"), N("size7"), N("size8"),
    N("length"), N("search"), N("int"), N("float"), T("text"), N("start"),
};
constexpr ArgDef kSysFunc[] = {
    N("code"), N("result"), N("value1"), N("value2"),
    U(), U(), U(), U(), U(), U(), U(), U(), U(), U(), U(), U(), U(), U(), U(), U(), U(), U(),
    T("text"),
};

#include "script/command_table_args.inc"

constexpr std::span<const ArgDef> none{};

}  // namespace

const std::array<CommandDef, kCommandCount> kCommandTable = {{
    /*   0 */ {"NOP0", kNop0},
    /*   1 */ {"LAYER", kLayer},
    /*   2 */ {"LAYERFX", kLayerFx},
    /*   3 */ {"LAYERDEL", kLayerDel},
    /*   4 */ {"LAYERINFO", kLayerInfo},
    /*   5 */ {"CLIPSET", kClipSet},
    /*   6 */ {"CLIPGET", kClipGet},
    /*   7 */ {"NOP7", kNop7},
    /*   8 */ {"CSVREAD", kCsvRead},
    /*   9 */ {"", none},
    /*  10 */ {"MSGBOX", kMsgBox},
    /*  11 */ {"ELSEIF", kElseIf},
    /*  12 */ {"EMOTE", kEmote},
    /*  13 */ {"EMOTEINFO", kEmoteInfo},
    /*  14 */ {"END", kEnd},
    /*  15 */ {"CMDSWITCH", kCmdSwitch},
    /*  16 */ {"NOP16", kNop16},
    /*  17 */ {"", none},
    /*  18 */ {"", none},
    /*  19 */ {"", none},
    /*  20 */ {"", none},
    /*  21 */ {"FILEOP", kFileOp},
    /*  22 */ {"FILEINFO", kFileInfo},
    /*  23 */ {"FLASH", kFlash},
    /*  24 */ {"FLASHSTOP", kFlashStop},
    /*  25 */ {"FLASHINFO", kFlashInfo},
    /*  26 */ {"REALDIM", kDim},
    /*  27 */ {"TEXTSTYLE", kTextStyle},
    /*  28 */ {"TEXTINFO", kTextInfo},
    /*  29 */ {"FRAMERATE", kFrameRate},
    /*  30 */ {"", none},
    /*  31 */ {"", none},
    /*  32 */ {"", none},
    /*  33 */ {"", none},
    /*  34 */ {"", none},
    /*  35 */ {"", none},
    /*  36 */ {"", none},
    /*  37 */ {"", none},
    /*  38 */ {"", none},
    /*  39 */ {"", none},
    /*  40 */ {"", none},
    /*  41 */ {"", none},
    /*  42 */ {"", none},
    /*  43 */ {"GOTO", kGoto},
    /*  44 */ {"GOSUB", kGosub},
    /*  45 */ {"IF", kIf},
    /*  46 */ {"ELSE", none},
    /*  47 */ {"IFBREAK", kCount},
    /*  48 */ {"IFCONTINUE", kCount},
    /*  49 */ {"IFEND", none},
    /*  50 */ {"INPUTSWITCH", kInputSwitch},
    /*  51 */ {"INTDIM", kDim},
    /*  52 */ {"", none},
    /*  53 */ {"LABELEXIST", kLabelExist},
    /*  54 */ {"LET", kLet},
    /*  55 */ {"DATALOAD", kDataLoad},
    /*  56 */ {"LOOP", kLoop},
    /*  57 */ {"LOOPBREAK", kCount},
    /*  58 */ {"LOOPCONTINUE", kCount},
    /*  59 */ {"LOOPEND", none},
    /*  60 */ {"", none},
    /*  61 */ {"MATH", kMath},
    /*  62 */ {"DEPTHPROJECT", kDepthProject},
    /*  63 */ {"MENU", kMenu},
    /*  64 */ {"MENUPOPUP", kMenuPopup},
    /*  65 */ {"MENUDEL", kMenuDel},
    /*  66 */ {"MENUINFO", kMenuInfo},
    /*  67 */ {"NOP67", kNop67},
    /*  68 */ {"NOP68", kNop68},
    /*  69 */ {"NOP69", kNop69},
    /*  70 */ {"MOUSE", kMouse},
    /*  71 */ {"MOVIE", kMovie},
    /*  72 */ {"MOVIESTOP", kMovieStop},
    /*  73 */ {"MOVIEINFO", kMovieInfo},
    /*  74 */ {"NOP74", kNop74},
    /*  75 */ {"", none},
    /*  76 */ {"REGREAD", kRegRead},
    /*  77 */ {"RETURN", kReturn},
    /*  78 */ {"", none},
    /*  79 */ {"MSGEND", kMsgEnd},
    /*  80 */ {"", none},
    /*  81 */ {"", none},
    /*  82 */ {"", none},
    /*  83 */ {"", none},
    /*  84 */ {"DATASAVE", kDataSave},
    /*  85 */ {"DATACLEAR", kDataClear},
    /*  86 */ {"DATANOP", kDataNop},
    /*  87 */ {"SOUND", kSound},
    /*  88 */ {"SOUNDDEL", kSoundDel},
    /*  89 */ {"SOUNDINFO", kSoundInfo},
    /*  90 */ {"STRDIM", kDim},
    /*  91 */ {"ENGINESET", kEngineSet},
    /*  92 */ {"SCRIPTINFO", kScriptInfo},
    /*  93 */ {"TASK", kTask},
    /*  94 */ {"TASKEND", kTaskEnd},
    /*  95 */ {"TASKINFO", kTaskInfo},
    /*  96 */ {"MSGSET", kMsgSet},
    /*  97 */ {"MSGINFO", kMsgInfo},
    /*  98 */ {"TRAY", kTray},
    /*  99 */ {"NOP99", kNop99},
    /* 100 */ {"VARUTIL", kVarUtil},
    /* 101 */ {"VARINFO", kVarInfo},
    /* 102 */ {"WAIT", kWait},
    /* 103 */ {"SCREEN", kScreen},
    /* 104 */ {"SCREENHIDE", kScreenHide},
    /* 105 */ {"SCREENINFO", kScreenInfo},
    /* 106 */ {"MSGTEXT", kMsgText},
    /* 107 */ {"LAYERFRAME", kLayerFrame},
    /* 108 */ {"LAYERFRAMEDEL", kLayerFrameDel},
    /* 109 */ {"LAYERFRAMEINFO", kLayerFrameInfo},
    /* 110 */ {"MSGVALUE", kMsgValue},
    /* 111 */ {"", none},
    /* 112 */ {"", none},
    /* 113 */ {"", none},
    /* 114 */ {"SYSFUNC", kSysFunc},
    /* 115 */ {"", none},
    /* 116 */ {"", none},
    /* 117 */ {"", none},
    /* 118 */ {"", none},
}};
static_assert(std::tuple_size_v<decltype(kCommandTable)> == 119, "the command table has 119 slots");

int find_command(std::string_view name) {
  if (name.empty()) return -1;
  for (int i = 0; i < kCommandCount; ++i) {
    if (kCommandTable[i].name == name) return i;
  }
  return -1;
}

int find_argument(int command, std::string_view name) {
  if (command < 0 || command >= kCommandCount || name.empty()) return -1;
  const auto& args = kCommandTable[command].args;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// Named commands without a handler yet. A subsystem that builds one adds it to its
// command bindings and removes it here; tests/script/command_wiring_test.cpp holds the two
// lists (and the command reference in docs/script-language.md) to each other. One entry a
// line, so that building a command removes exactly one line.
//
// Every named command is built today, so the list is empty; an array of them goes here
// when a command is added before its handler.
constexpr std::span<const UnbuiltCommand> kNotYetBuilt{};

std::span<const UnbuiltCommand> not_yet_built() { return kNotYetBuilt; }

bool is_not_yet_built(int id) {
  for (const UnbuiltCommand& c : kNotYetBuilt) {
    if (c.id == id) return true;
  }
  return false;
}

}  // namespace tr::script
