/*
 * Supplies the tables that pair key names with X keysyms, plus a window attribute reader and the
 * error for an unexpectedly empty list. Each table is a function-local static, built on the first
 * call and handed out by reference from then on, so callers share one copy. allSpecialKeys joins
 * the function, special and multimedia tables; regularKeys stays apart from it.
 */
#include "Kestil/Prelude.hpp"

#include <X11/Xlib.h>

#include "Kestil/Operations.hpp"

namespace Kestil::Prelude {

namespace {

// Two-byte case, traced for U+00E9: the upper bits give 0xC0 | 3 = 0xC3 and the low six give 0x80
// | 0x29 = 0xA9. A code point above U+07FF would need a third byte.
std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else {  // only U+0080..U+07FF occur here
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// Several names share a keysym, such as Escape and Esc or Left and L, so a search by keysym can
// match more than one entry. L, U, R and D mean arrows here but letters in regularKeys, so a name
// alone does not settle the key unless the table is known.
const KeyTable& specialKeys() {
  static const KeyTable table{
      {"Backspace", 0xFF08},  {"Tab", 0xFF09},          {"Return", 0xFF0D},      {"Pause", 0xFF13},
      {"Num_Lock", 0xFF7F},   {"Caps_Lock", 0xFFE5},    {"Scroll_lock", 0xFF14}, {"Sys_Req", 0xFF15},
      {"Print", 0xFF61},      {"Escape", 0xFF1B},       {"Esc", 0xFF1B},         {"Delete", 0xFFFF},
      {"Home", 0xFF50},       {"Left", 0xFF51},         {"Up", 0xFF52},          {"Right", 0xFF53},
      {"Down", 0xFF54},       {"L", 0xFF51},            {"U", 0xFF52},           {"R", 0xFF53},
      {"D", 0xFF54},          {"Page_Up", 0xFF55},      {"Page_Down", 0xFF56},   {"End", 0xFF57},
      {"Insert", 0xFF63},     {"Break", 0xFF6B},        {"Space", 0x0020},       {"Control_L", 0xFFE3},
      {"Control_R", 0xFFE4},  {"Shift_L", 0xFFE1},      {"Shift_R", 0xFFE2},     {"Alt_L", 0xFFE9},
      {"Alt_R", 0xFFEA},      {"Meta_L", 0xFFE7},       {"Meta_R", 0xFFE8},      {"Super_L", 0xFFEB},
      {"Super_R", 0xFFEC},    {"Hyper_L", 0xFFED},      {"Hyper_R", 0xFFEE},     {"KP_Space", 0xFF80},
      {"KP_Tab", 0xFF89},     {"KP_Enter", 0xFF8D},     {"KP_F1", 0xFF91},       {"KP_F2", 0xFF92},
      {"KP_F3", 0xFF93},      {"KP_F4", 0xFF94},        {"KP_Home", 0xFF95},     {"KP_Left", 0xFF96},
      {"KP_Up", 0xFF97},      {"KP_Right", 0xFF98},     {"KP_Down", 0xFF99},     {"KP_Prior", 0xFF9A},
      {"KP_Page_Up", 0xFF9A}, {"KP_Next", 0xFF9B},      {"KP_Page_Down", 0xFF9B}, {"KP_End", 0xFF9C},
      {"KP_Begin", 0xFF9D},   {"KP_Insert", 0xFF9E},    {"KP_Delete", 0xFF9F},   {"KP_Equal", 0xFFBD},
      {"KP_Multiply", 0xFFAA}, {"KP_Add", 0xFFAB},      {"KP_Separator", 0xFFAC}, {"KP_Subtract", 0xFFAD},
      {"KP_Decimal", 0xFFAE}, {"KP_Divide", 0xFFAF},    {"KP_0", 0xFFB0},        {"KP_1", 0xFFB1},
      {"KP_2", 0xFFB2},       {"KP_3", 0xFFB3},         {"KP_4", 0xFFB4},        {"KP_5", 0xFFB5},
      {"KP_6", 0xFFB6},       {"KP_7", 0xFFB7},         {"KP_8", 0xFFB8},        {"KP_9", 0xFFB9},
  };
  return table;
}

// Only names are kept here; multimediaKeys asks Xlib for their keysyms at run time.
constexpr const char* multimediaNames[] = {
    "XF86ModeLock", "XF86MonBrightnessUp", "XF86MonBrightnessDown", "XF86KbdLightOnOff",
    "XF86KbdBrightnessUp", "XF86KbdBrightnessDown", "XF86Standby", "XF86AudioLowerVolume",
    "XF86AudioMute", "XF86AudioRaiseVolume", "XF86AudioPlay", "XF86AudioStop", "XF86AudioPrev",
    "XF86AudioNext", "XF86HomePage", "XF86Mail", "XF86Start", "XF86Search", "XF86AudioRecord",
    "XF86Calculator", "XF86Memo", "XF86ToDoList", "XF86Calendar", "XF86PowerDown",
    "XF86ContrastAdjust", "XF86RockerUp", "XF86RockerDown", "XF86RockerEnter", "XF86Back",
    "XF86Forward", "XF86Stop", "XF86Refresh", "XF86PowerOff", "XF86WakeUp", "XF86Eject",
    "XF86ScreenSaver", "XF86WWW", "XF86Sleep", "XF86Favorites", "XF86AudioPause", "XF86AudioMedia",
    "XF86MyComputer", "XF86VendorHome", "XF86LightBulb", "XF86Shop", "XF86History", "XF86OpenURL",
    "XF86AddFavorite", "XF86HotLinks", "XF86BrightnessAdjust", "XF86Finance", "XF86Community",
    "XF86AudioRewind", "XF86BackForward", "XF86Launch0", "XF86Launch1", "XF86Launch2", "XF86Launch3",
    "XF86Launch4", "XF86Launch5", "XF86Launch6", "XF86Launch7", "XF86Launch8", "XF86Launch9",
    "XF86LaunchA", "XF86LaunchB", "XF86LaunchC", "XF86LaunchD", "XF86LaunchE", "XF86LaunchF",
    "XF86ApplicationLeft", "XF86ApplicationRight", "XF86Book", "XF86CD", "XF86Calculater",
    "XF86Clear", "XF86Close", "XF86Copy", "XF86Cut", "XF86Display", "XF86DOS", "XF86Documents",
    "XF86Excel", "XF86Explorer", "XF86Game", "XF86Go", "XF86iTouch", "XF86LogOff", "XF86Market",
    "XF86Meeting", "XF86MenuKB", "XF86MenuPB", "XF86MySites", "XF86New", "XF86News",
    "XF86OfficeHome", "XF86Open", "XF86Option", "XF86Paste", "XF86Phone", "XF86Q", "XF86Reply",
    "XF86Reload", "XF86RotateWindows", "XF86RotationPB", "XF86RotationKB", "XF86Save",
    "XF86ScrollUp", "XF86ScrollDown", "XF86ScrollClick", "XF86Send", "XF86Spell", "XF86SplitScreen",
    "XF86Support", "XF86TaskPane", "XF86Terminal", "XF86Tools", "XF86Travel", "XF86UserPB",
    "XF86User1KB", "XF86User2KB", "XF86Video", "XF86WheelButton", "XF86Word", "XF86Xfer",
    "XF86ZoomIn", "XF86ZoomOut", "XF86Away", "XF86Messenger", "XF86WebCam", "XF86MailForward",
    "XF86Pictures", "XF86Music", "XF86TouchpadToggle", "XF86AudioMicMute", "XF86_Switch_VT_1",
    "XF86_Switch_VT_2", "XF86_Switch_VT_3", "XF86_Switch_VT_4", "XF86_Switch_VT_5",
    "XF86_Switch_VT_6", "XF86_Switch_VT_7", "XF86_Switch_VT_8", "XF86_Switch_VT_9",
    "XF86_Switch_VT_10", "XF86_Switch_VT_11", "XF86_Switch_VT_12", "XF86_Ungrab", "XF86_ClearGrab",
    "XF86_Next_VMode", "XF86_Prev_VMode", "XF86Bluetooth",
};
// Adding or removing a name has to change this count too, which catches an entry lost by accident.
static_assert(std::size(multimediaNames) == 152);

}  // namespace

const KeyTable& regularKeys() {
  static const KeyTable table = [] {
    KeyTable t;
    // For these two Latin-1 ranges the keysym equals the code point, so c serves as both name and
    // value. The range starts after 0x20 because the space is listed as Space in specialKeys, and
    // the gap from 0x7F to 0x9F leaves out control characters.
    for (char32_t c = 0x21; c <= 0x7E; ++c) t.emplace_back(utf8(c), c);
    for (char32_t c = 0xA0; c <= 0xFF; ++c) t.emplace_back(utf8(c), c);
    return t;
  }();
  return table;
}

const KeyTable& functionKeys() {
  static const KeyTable table = [] {
    KeyTable t;
    // The keysyms are consecutive: F1 is 0xFFBE and F24 is 0xFFBE + 23 = 0xFFD5.
    for (Core::KeySym n = 1; n <= 24; ++n) t.emplace_back("F" + std::to_string(n), 0xFFBE + (n - 1));
    return t;
  }();
  return table;
}

const KeyTable& multimediaKeys() {
  static const KeyTable table = [] {
    KeyTable t;
    // A name the installed Xlib does not know yields NoSymbol and is left out, so the table may be
    // shorter than the name list and differ between systems.
    for (const char* name : multimediaNames)
      if (const KeySym sym = XStringToKeysym(name); sym != NoSymbol) t.emplace_back(name, sym);
    return t;
  }();
  return table;
}

const KeyTable& allSpecialKeys() {
  static const KeyTable table = [] {
    // Starts from a copy, so the function key table itself stays unchanged.
    KeyTable t = functionKeys();
    // Both calls return the same static table, so begin and end belong to one container; returning
    // it by value would break this range.
    t.insert(t.end(), specialKeys().begin(), specialKeys().end());
    t.insert(t.end(), multimediaKeys().begin(), multimediaKeys().end());
    return t;
  }();
  return table;
}

// The result may be absent, so callers have to test it before use.
std::optional<Core::WindowAttributes> safeGetWindowAttributes(Core::X& x, Core::Window w) {
  return Operations::readWindowAttributes(x, w);
}

// The place is written into the message, as file:line:column in function, and also kept in where
// for code that needs it unformatted.
EmptyListError::EmptyListError(const SourceLocation& at)
    : Core::Failure(std::string("unexpected empty list, called at ") + at.file_name() + ":" +
                    std::to_string(at.line()) + ":" + std::to_string(at.column()) + " in " +
                    at.function_name()),
      where(at) {}

}  // namespace Kestil::Prelude
