// What a start does with a state file before it talks to the server, on
// hostile and on large files:
//   missing: a state file naming N windows of which none exist any more
//            (read, layouts rebuilt, the missing windows removed);
//   crafted: a 1 MB file of fractions in deep parentheses with long runs of
//            blanks (and of U+3000) between them, read or refused;
//   valid:   a printed state file of about 1 MB, read.
//
//   StartBench [N ...]        (default 10000 100000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include "Kestil/Main.hpp"
#include "Kestil/Operations.hpp"

namespace {

using namespace Kestil::Core;
namespace Ops = Kestil::Operations;
namespace SS = Kestil::StackSet;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

const std::vector<std::string> tags = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
const std::vector<Rectangle> heads = {{0, 0, 1920, 1080}};

// n windows dealt round the nine workspaces, every tenth floating.
std::string stateFileText(std::size_t n) {
  auto s = SS::new_<Ops::StoredStackSet>(std::string("Columns"), tags, {ScreenDetail{heads[0]}});
  for (std::size_t i = 0; i < n; ++i) {
    const Window w = 0x1200000 + i * 3;
    s = SS::view("1", SS::insertUp(w, SS::view(tags[i % 9], std::move(s))));
    if (i % 10 == 0) s.floating[w] = SS::RationalRect{mpq_class(1, 4), mpq_class(-1, 10), mpq_class(1, 2), mpq_class(3, 5)};
  }
  std::string out;
  Ops::showsPrec(out, 0, Ops::StateFile{s, {}});
  return out;
}

// The layout every restored workspace falls back to (its text is not "Columns").
class Plain : public DeclaredLayout<Plain> {
 public:
  static constexpr TypeId layoutId{"Kestil.Bench", "Plain"};
};

XConfig<Layout> config() {
  return XConfig<Layout>{"", "", "", Layout::box(Plain()), {}, {}, tags, {}, {}, {}, {}, true, true, {}, {}, 0, 0, 0, 0};
}

void missing(std::size_t n) {
  const std::string text = stateFileText(n);
  auto t = Clock::now();
  const auto file = Ops::parseStateFile(text);
  if (!file) {
    std::printf("missing %zu: the state file was not read\n", n);
    return;
  }
  const XState restored = Ops::fromStateFile(*file, config());
  const double read = msSince(t);
  t = Clock::now();
  const WindowStackSet start = Kestil::Main::startingWindowSet(*restored.stackSet, heads, {}, {});
  const double clean = msSince(t);
  std::printf("missing %zu windows (%zu bytes): read %.1f ms, removed in %.1f ms, %zu left\n", n, text.size(),
              read, clean, SS::allWindows(start).size());
}

// A floating map whose fractions sit in deep parentheses, with a run of
// blanks before every token, up to about size bytes.
std::string craftedText(std::size_t size, const std::string& blank, int depth, int run) {
  std::string gap;
  for (int i = 0; i < run; ++i) gap += blank;
  std::string fraction;
  for (int i = 0; i < depth; ++i) fraction += gap + "(";
  fraction += gap + "1" + gap + "%" + gap + "2";
  for (int i = 0; i < depth; ++i) fraction += gap + ")";
  std::string head =
      "StateFile {sfWins = StackSet {current = Screen {workspace = Workspace {tag = \"1\", layout = \"Columns\", "
      "stack = Nothing}, screen = S 0, screenDetail = SD {screenRect = Rectangle {rect_x = 0, rect_y = 0, "
      "rect_width = 1920, rect_height = 1080}}}, visible = [], hidden = [], floating = fromList [";
  std::string text = head;
  for (Window w = 1; text.size() < size; ++w) {
    if (w > 1) text += ",";
    text += "(" + std::to_string(w) + ",RationalRect";
    for (int k = 0; k < 4; ++k) text += " (" + fraction + ")";
    text += ")";
  }
  return text + "]}, sfExt = []}";
}

void timeRead(const char* what, const std::string& text) {
  const auto t = Clock::now();
  const bool read = Ops::parseStateFile(text).has_value();
  std::printf("%s (%zu bytes): %s in %.1f ms\n", what, text.size(), read ? "read" : "refused", msSince(t));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {10000, 100000};
  for (std::size_t n : sizes) missing(n);

  const std::string ideographic = "\xe3\x80\x80";
  timeRead("crafted, blanks, depth 60", craftedText(1 << 20, " ", 60, 40));
  timeRead("crafted, blanks, depth 8", craftedText(1 << 20, " ", 8, 200));
  timeRead("crafted, U+3000, depth 60", craftedText(1 << 20, ideographic, 60, 14));
  timeRead("crafted, U+3000, depth 8", craftedText(1 << 20, ideographic, 8, 70));
  timeRead("valid printed", stateFileText(70000));
}
