// System-variable shapes and names.

#include "script/sysvar_table.h"

#include <algorithm>

namespace tr::script {

namespace {

// Named keys: the mouse and special slots 0..7, then the 117 keyboard slots that input
// updates (in slot order), then four keys kept for completeness (not updated by input).
constexpr NamedKey kNamedKeys[] = {
    {"any", 0}, {"lbutton", 1}, {"rbutton", 2}, {"cancel", 3}, {"mbutton", 4}, {"wheelup", 5},
    {"wheeldown", 6}, {"mousemove", 7},
    {"back", 8}, {"tab", 9}, {"enter", 13}, {"shift", 16}, {"ctrl", 17}, {"alt", 18}, {"pause", 19},
    {"esc", 27}, {"space", 32}, {"pageup", 33}, {"pagedown", 34}, {"end", 35}, {"home", 36},
    {"left", 37}, {"up", 38}, {"right", 39}, {"down", 40}, {"print", 44}, {"insert", 45},
    {"delete", 46}, {"help", 47},
    {"0", 48}, {"1", 49}, {"2", 50}, {"3", 51}, {"4", 52}, {"5", 53}, {"6", 54}, {"7", 55}, {"8", 56},
    {"9", 57},
    {"a", 65}, {"b", 66}, {"c", 67}, {"d", 68}, {"e", 69}, {"f", 70}, {"g", 71}, {"h", 72}, {"i", 73},
    {"j", 74}, {"k", 75}, {"l", 76}, {"m", 77}, {"n", 78}, {"o", 79}, {"p", 80}, {"q", 81}, {"r", 82},
    {"s", 83}, {"t", 84}, {"u", 85}, {"v", 86}, {"w", 87}, {"x", 88}, {"y", 89}, {"z", 90},
    {"num0", 96}, {"num1", 97}, {"num2", 98}, {"num3", 99}, {"num4", 100}, {"num5", 101},
    {"num6", 102}, {"num7", 103}, {"num8", 104}, {"num9", 105}, {"multiply", 106}, {"add", 107},
    {"separator", 108}, {"subtract", 109}, {"decimal", 110}, {"divide", 111},
    {"f1", 112}, {"f2", 113}, {"f3", 114}, {"f4", 115}, {"f5", 116}, {"f6", 117}, {"f7", 118},
    {"f8", 119}, {"f9", 120}, {"f10", 121}, {"f11", 122}, {"f12", 123}, {"f13", 124}, {"f14", 125},
    {"f15", 126}, {"f16", 127}, {"f17", 128}, {"f18", 129}, {"f19", 130}, {"f20", 131},
    {"f21", 132}, {"f22", 133}, {"f23", 134}, {"f24", 135},
    {"numlock", 144}, {"scroll", 145},
    {"lshift", 160}, {"rshift", 161}, {"lctrl", 162}, {"rctrl", 163}, {"lalt", 164}, {"ralt", 165},
    {"semicolon", 186}, {"plus", 187}, {"comma", 188}, {"minus", 189}, {"period", 190},
    {"slash", 191}, {"backquote", 192},
    {"lbracket", 219}, {"backslash", 220}, {"rbracket", 221}, {"quote", 222}, {"oem102", 226},
    {"lwin", 91}, {"rwin", 92}, {"apps", 93}, {"kanji", 25},
};
// build() and named_key_map() walk the keys with a literal count of 129, and the per-key numbers
// 147+k, 281+k and 415+k rely on this exact count. Adding or removing a key without updating them
// trips this assert instead of shifting every number.
static_assert(std::size(kNamedKeys) == 129, "named keys 0..128");

// One system variable outside the per-key families. build() copies each entry into a SysVar: size
// 0 leaves sizes empty (a single value), and any other size becomes one dimension.
struct Plain {
  int number;
  const char* name;
  std::uint8_t type;
  std::uint32_t size;  // 0: a single value, else one dimension of this size
  bool writable;
};

// Numbers outside the per-key families.
constexpr Plain kPlain[] = {
    {0, "sys.time", 1, 16, false},
    {1, "sys.timer", 1, 5, false},
    {2, "sys.osversion", 1, 0, false},
    {3, "sys.directx", 1, 0, false},
    {4, "sys.soundavailable", 1, 0, false},
    {5, "sys.memtotal", 1, 0, false},
    {6, "sys.memload", 1, 0, false},
    {7, "sys.memfree", 1, 0, false},
    {9, "sys.readonly", 1, 0, false},
    {10, "sys.pi", 2, 0, false},
    {11, "sys.debug", 1, 0, false},
    {12, "sys.arg", 3, 9, false},
    {13, "sys.argcount", 1, 0, false},
    {14, "sys.dropfile", 3, 1024, false},
    {15, "sys.dropcount", 1, 0, true},
    {48, "sys.loopcount", 1, 0, false},
    {49, "sys.const999", 1, 0, false},
    {50, "sys.refint", 1, 1, true},
    {51, "sys.reffloat", 2, 1, true},
    {52, "sys.reftext", 3, 1, true},
    {53, "sys.param", 1, 17, true},
    {54, "sys.fparam", 2, 17, true},
    {55, "sys.sparam", 3, 17, false},
    {56, "sys.given", 1, 17, false},
    {57, "sys.igiven", 1, 17, false},
    {58, "sys.fgiven", 1, 17, false},
    {59, "sys.sgiven", 1, 17, false},
    {60, "sys.result", 1, 17, false},
    {61, "sys.fresult", 2, 17, false},
    {62, "sys.sresult", 3, 17, false},
    {63, "sys.rgiven", 1, 17, false},
    {64, "sys.irgiven", 1, 17, false},
    {65, "sys.frgiven", 1, 17, false},
    {66, "sys.srgiven", 1, 17, false},
    {67, "sys.taskparam", 1, 17, false},
    {68, "sys.taskfparam", 2, 17, false},
    {69, "sys.tasksparam", 3, 17, false},
    {70, "sys.reftype", 1, 1, false},
    {103, "sys.programfolder", 3, 0, false},
    {104, "sys.datafolder", 3, 0, false},
    {105, "sys.savefolder", 3, 0, false},
    {106, "sys.appdatafolder", 3, 0, false},
    {107, "sys.documentsfolder", 3, 0, false},
    {108, "sys.version", 1, 0, false},
    {109, "sys.tick", 1, 0, false},
    {110, "sys.pass", 1, 0, false},
    {111, "sys.elapsed", 1, 0, false},
    {112, "sys.savescheme", 1, 0, false},
    {113, "sys.gpu2", 1, 0, false},
    {114, "sys.desktopbits", 1, 0, false},
    {115, "sys.desktopwidth", 1, 0, false},
    {116, "sys.desktopheight", 1, 0, false},
    {117, "sys.maximizerequest", 1, 0, true},
    {118, "sys.minimizerequest", 1, 0, true},
    {119, "sys.closerequest", 1, 0, true},
    {120, "sys.titleclick", 1, 0, true},
    {121, "sys.setting10", 1, 0, false},
    {122, "sys.msgtext", 3, 0, true},
    {123, "sys.msgcodes", 3, 0, true},
    {124, "sys.instructions", 1, 0, false},
    {125, "sys.taskname", 3, 0, false},
    {126, "sys.taskcount", 1, 0, false},
    {127, "sys.char", 3, 256, false},
    {128, "sys.layerdir", 3, 0, true},
    {129, "sys.sounddir", 3, 0, false},
    {130, "sys.taskdir", 3, 0, false},
    {131, "sys.menudir", 3, 0, true},
    {132, "sys.menucommand", 1, 0, true},
    {133, "sys.mousex", 1, 0, false},
    {134, "sys.mousex0", 1, 0, false},
    {135, "sys.mousex1", 1, 0, false},
    {136, "sys.mousex2", 1, 0, false},
    {137, "sys.mousex3", 1, 0, false},
    {138, "sys.mousey", 1, 0, false},
    {139, "sys.mousey0", 1, 0, false},
    {140, "sys.mousey1", 1, 0, false},
    {141, "sys.mousey2", 1, 0, false},
    {142, "sys.mousey3", 1, 0, false},
    {143, "sys.zero", 1, 0, false},
    {144, "sys.keyslot", 1, 1024, true},
    {145, "sys.lastkey", 1, 0, true},
    {146, "sys.lastbutton", 1, 0, true},
    {276, "sys.joyup", 1, 16, true},
    {277, "sys.joydown", 1, 16, true},
    {278, "sys.joyleft", 1, 16, true},
    {279, "sys.joyright", 1, 16, true},
    {280, "sys.joybutton", 1, 512, true},
    {410, "sys.pressjoyup", 1, 16, true},
    {411, "sys.pressjoydown", 1, 16, true},
    {412, "sys.pressjoyleft", 1, 16, true},
    {413, "sys.pressjoyright", 1, 16, true},
    {414, "sys.pressjoybutton", 1, 512, true},
    {543, "sys.slotjoyup", 1, 16, false},
    {544, "sys.slotjoydown", 1, 16, false},
    {545, "sys.slotjoyleft", 1, 16, false},
    {546, "sys.slotjoyright", 1, 16, false},
    {547, "sys.slotjoybutton", 1, 512, false},
};

// Merges the plain entries with three per-key families numbered by key index k: counters 147+k
// (147..275), press counts 281+k (281..409) and slots 415+k (415..542). For example, "enter" is
// k=10, so it gives sys.key.enter 157, sys.press.enter 291 and sys.slot.enter 425.
std::vector<SysVar> build() {
  std::vector<SysVar> out;
  for (const auto& p : kPlain) {
    SysVar v{p.number, p.name, p.type, {}, p.writable, false};
    if (p.size) v.sizes.push_back(p.size);
    // Only 50, 51, 52 and 70 are flagged; for them the first index is read as a reference number
    // rather than an element position.
    v.indirect = p.number == 50 || p.number == 51 || p.number == 52 || p.number == 70;
    out.push_back(std::move(v));
  }
  // Counters and press counts are writable, but slots are not.
  for (int k = 0; k < 129; ++k) {
    const std::string key(kNamedKeys[k].name);
    out.push_back(SysVar{147 + k, "sys.key." + key, 1, {}, true, false});
    out.push_back(SysVar{281 + k, "sys.press." + key, 1, {}, true, false});
    // Key 128 ("kanji") gets no slot variable: 415+128 would be 543, which is already
    // sys.slotjoyup.
    if (k < 128) out.push_back(SysVar{415 + k, "sys.slot." + key, 1, {}, false, false});
  }
  // The families fall between plain numbers (146 before 147, the joystick entries 276..280 after
  // the counters), so the appended order is not numeric. Sorting gives the by-number order that
  // system_variables() promises.
  std::sort(out.begin(), out.end(), [](const SysVar& a, const SysVar& b) { return a.number < b.number; });
  return out;
}

}  // namespace

// The table is built on the first call and kept for the whole run, so pointers into it (as
// returned by find_system_variable) stay valid.
const std::vector<SysVar>& system_variables() {
  static const std::vector<SysVar> table = build();
  return table;
}

// Linear scan with an exact, case-sensitive comparison against the full name, e.g.
// "sys.key.enter". It returns the first match, or null when no entry has that name.
const SysVar* find_system_variable(std::string_view name) {
  for (const auto& v : system_variables()) {
    if (v.name == name) return &v;
  }
  return nullptr;
}

// A vector copy of kNamedKeys, built once; its string_view names point at the literals in the
// array.
const std::vector<NamedKey>& named_keys() {
  static const std::vector<NamedKey> keys(std::begin(kNamedKeys), std::end(kNamedKeys));
  return keys;
}

// Entry k holds the slot of named key k, e.g. map[10] = 13 for "enter". Entries 129..255 stay 0,
// and the cast keeps only a slot's low byte.
std::array<std::uint8_t, 256> named_key_map() {
  std::array<std::uint8_t, 256> map{};
  for (std::size_t k = 0; k < std::size(kNamedKeys); ++k) map[k] = static_cast<std::uint8_t>(kNamedKeys[k].slot);
  return map;
}

}  // namespace tr::script
