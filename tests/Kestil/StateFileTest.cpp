// The state file: its text form, the exact-reading rule, and what the reader
// makes of a file that is damaged, foreign or written by an older layout.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "Kestil/Hooks/ManageDocks.hpp"
#include "Kestil/Hooks/StatusBar.hpp"
#include "Kestil/Hooks/UrgencyHook.hpp"
#include "Kestil/Layout/BinarySpacePartition.hpp"
#include "Kestil/Operations.hpp"
#include "support/Files.hpp"
#include "support/Records.hpp"

namespace {

using namespace Kestil::Core;
using namespace Kestil::Operations;
namespace SS = Kestil::StackSet;
namespace TF = Kestil::TextForm;

// A layout whose text form is Named "name".
class Named : public DeclaredLayout<Named> {
 public:
  static constexpr TypeId layoutId{"Test", "Named"};
  explicit Named(std::string n) : name(std::move(n)) {}
  // The text form and the comparison of two layouts both have to reflect name, so that a layout
  // read back from its text can be told from one that fell back to the configuration.
  auto fields() const { return std::tie(name); }
  std::string description() const override { return name; }
  std::string name;
};

Layout named(const std::string& n) { return Layout::box(Named(n)); }

// A value kept across restarts, and one that is not.
struct Counter {
  static constexpr TypeId typeId{"Test", "Counter"};
  int n = 0;
  // Writes the bare form whatever the precedence: Counter{7} becomes "Counter 7", which is the
  // text the tests below expect under the key "Counter".
  static void showsPrec(std::string& out, int, const Counter& c) { out += "Counter " + std::to_string(c.n); }
  // Yields a list of readings, each a value with the input left after it. Input that does not
  // start with the identifier Counter gives an empty list, which means no reading rather than an
  // error.
  static TF::Readings<Counter> readsPrec(int, TF::Input in) {
    TF::Readings<Counter> out;
    if (auto rest = TF::ident(in, "Counter"))
      for (auto& [n, r] : TF::readIntegral<int>(11, *rest)) out.push_back({Counter{n}, r});
    return out;
  }
};
// Has a typeId but no text form, so it can be held as a live value yet has nothing to put in the
// state file. The tests use it to see that such an entry is left out.
struct Scratch {
  static constexpr TypeId typeId{"Test", "Scratch"};
};

// The layout is called "configured", a name no sample workspace uses. A workspace that shows it
// after a restore has therefore lost its own layout or was newly made.
XConfig<Layout> config(std::vector<std::string> tags) {
  auto c = Kestil::Test::configWith(named("configured"), std::move(tags));
  c.focusFollowsPointer = c.clickFocusesOnly = true;
  return c;
}

Rectangle rect(Position x, Position y, Dimension w, Dimension h) { return {x, y, w, h}; }

// Two screens side by side, two hidden workspaces, one of them without windows, and strings that
// need escaping. The stack triples are focus, windows above, windows below.
WindowStackSet sampleSet() {
  auto ws = [](std::string tag, std::string layout, std::optional<SS::Stack<Window>> st) {
    return WindowWorkspace{std::move(tag), named(layout), std::move(st)};
  };
  // The literals are split for two reasons. In C++ "\xa9" followed directly by 1 would be taken as
  // one longer hex escape. In Haskell's string notation, which the text form follows, \SO before
  // an H would read as \SOH, so a writer has to separate the two.
  WindowStackSet s{{ws("1", "tall", SS::Stack<Window>{20971523, {18874375}, {23068673}}), ScreenId{0},
                    ScreenDetail{rect(0, 0, 1920, 1080)}},
                   {{ws("2", "wide \"q\" \\ \n\xc3\xa9" "1", SS::Stack<Window>{27262978, {}, {}}), ScreenId{1},
                     ScreenDetail{rect(1920, 0, 1280, 1024)}}},
                   {ws("3", "tall", std::nullopt), ws("t\xe2\x82\xac\x0e" "H", "x", SS::Stack<Window>{29360133, {}, {}})},
                   {}};
  s.floating.emplace(27262978, SS::RationalRect{mpq_class(1, 4), mpq_class(1, 4), mpq_class(1, 2), mpq_class(1, 2)});
  // A negative fraction on a window of a hidden workspace: floating places are kept for windows
  // that are not on screen too.
  s.floating.emplace(29360133, SS::RationalRect{mpq_class(-1, 10), 0, mpq_class(1, 2), mpq_class(3, 5)});
  return s;
}

// One entry of each kind: carried text, a live value with a text form, a live value without one,
// and an empty text. They are added out of key order, so ascending keys in the output show that
// the order comes from the printing side and not from this function.
XState sampleState() {
  XState st{sampleSet(), {}, {}, std::nullopt, {}, 0};
  st.extensionStates.mut().emplace("Zeta", ExtensionEntry(std::string("kept \"as\" is")));
  st.extensionStates.mut().emplace("Counter", ExtensionEntry(std::make_shared<PersistentExtension<Counter>>(Counter{7})));
  st.extensionStates.mut().emplace("Scratch", ExtensionEntry(std::make_shared<StateExtension<Scratch>>(Scratch{})));
  st.extensionStates.mut().emplace("Alpha", ExtensionEntry(std::string("")));
  return st;
}

// The text of a state without touching the disk. WriteThenReadRestoresAndDeletes checks that
// writeStateFile puts exactly these bytes in the file, so the other tests can build file contents
// from it.
std::string printed(const XState& st) {
  std::string out;
  showsPrec(out, 0, toStateFile(st));
  return out;
}

// Follows a state through its stages: XState to StateFile, to text, back to StateFile, and back to
// XState. The stages are compared separately, so a failure tells which one lost something.
TEST(StateFile, PrintsTheRecordAndReadsItBackWhole) {
  const XState st = sampleState();
  const StateFile f = toStateFile(st);
  const std::string text = printed(st);

  // With a start position of 0, rfind can match at the very beginning or not at all, so a result
  // of 0 means the text starts with this prefix.
  EXPECT_EQ(text.rfind("StateFile {sfWins = StackSet {current = Screen {workspace = Workspace {tag = \"1\", "
                       "layout = \"Named \\\"tall\\\"\", stack = Just (Stack {focus = 20971523, ",
                       0),
            0u)
      << text;
  // Keys ascending, the live non-persistent value left out, texts carried as they were.
  const std::string ext =
      ", sfExt = [(\"Alpha\",\"\"),(\"Counter\",\"Counter 7\"),(\"Zeta\",\"kept \\\"as\\\" is\")]}";
  // Must stop the test here: the sizes are unsigned, and the subtraction in the next line would
  // wrap if the text were shorter than its expected end.
  ASSERT_GE(text.size(), ext.size());
  EXPECT_EQ(text.substr(text.size() - ext.size()), ext);
  // The sample holds a newline, a control character and non-ASCII letters, so this passes only if
  // they are written as escapes. The loop variable is unsigned so that bytes from 128 up do not
  // compare as negative.
  for (unsigned char c : text) EXPECT_TRUE(c >= 32 && c < 127) << "unprintable byte " << int(c);

  const auto back = parseStateFile(text);
  ASSERT_TRUE(back.has_value());
  // At this stage layouts are still plain strings. Parsing needs no configuration; fromStateFile
  // turns the strings into layouts.
  EXPECT_EQ(*back, f);

  // The configured tags are exactly those of the sample, so no workspace is added or renamed and
  // the window sets can be compared whole.
  const XState restored = fromStateFile(*back, config({"1", "2", "3", "t\xe2\x82\xac\x0e" "H"}));
  EXPECT_EQ(*restored.stackSet, *st.stackSet);
  // The two UTF-8 bytes of the accented letter are read as one character, code 233. The \& ends
  // that escape; without it the following 1 would make it \2331.
  EXPECT_EQ(restored.stackSet->visible.at(0).workspace.layout.show(), "Named \"wide \\\"q\\\" \\\\ \\n\\233\\&1\"");
  // These are not part of the file, so a restored state starts with them empty.
  EXPECT_TRUE(restored.mappedWindows->empty());
  EXPECT_TRUE(restored.pendingUnmaps->empty());
  EXPECT_EQ(restored.numLockMask, 0u);
  // Restored entries are texts, even for Counter, which went in as a live value. Scratch is
  // missing, and the size check below would notice it or any other surplus key.
  std::map<std::string, ExtensionEntry> want{{"Alpha", std::string("")},
                                             {"Counter", std::string("Counter 7")},
                                             {"Zeta", std::string("kept \"as\" is")}};
  ASSERT_EQ(restored.extensionStates->size(), want.size());
  for (const auto& [k, v] : want) {
    ASSERT_TRUE(restored.extensionStates->count(k)) << k;
    EXPECT_EQ(std::get<std::string>(restored.extensionStates->at(k)), std::get<std::string>(v)) << k;
  }
}

TEST(StateFile, EmptyExtensionListAndLaterDuplicateKeyWins) {
  XState st{sampleSet(), {}, {}, std::nullopt, {}, 0};
  const std::string text = printed(st);
  EXPECT_NE(text.find(", sfExt = []}"), std::string::npos);

  // The text ends in the three characters "[]}". They are replaced by a list that holds K twice,
  // which the printer would not produce from a map.
  std::string twice = text.substr(0, text.size() - 3) + "[(\"K\",\"one\"),(\"K\",\"two\")]}";
  // The parser accepts the duplicate; which value counts is settled when the state is built from
  // it.
  const auto f = parseStateFile(twice);
  ASSERT_TRUE(f.has_value());
  const XState r = fromStateFile(*f, config({"1"}));
  EXPECT_EQ(std::get<std::string>(r.extensionStates->at("K")), "two");
}

TEST(StateFile, OnlyExactlyOneWholeReadingCounts) {
  const std::string text = printed(sampleState());
  const auto f = parseStateFile(text);
  ASSERT_TRUE(f.has_value());

  // Spaces and line breaks between tokens, and enclosing parentheses, are fine.
  std::string spaced;
  // Inserting breaks after these characters changes no value, because no quoted string in the
  // sample contains a comma, a brace or a bracket. A sample string that did would make the
  // accepted case fail.
  for (char c : text) {
    spaced += c;
    if (c == ',' || c == '{' || c == '[') spaced += "\n  ";
  }
  // Space is accepted before the state but not after it, so even a final newline spoils a file.
  // The 20 characters cut by substr(20) are "StateFile {sfWins = ", which lets the case put sfExt
  // ahead of sfWins. Two enclosing parentheses pass while 5000 are refused, so nesting has a
  // limit.
  struct Case {
    std::string text;
    bool accepted;
  } cases[] = {
      {"((" + text + "))", true},
      {" \t" + text, true},
      {spaced, true},
      {text + "\n", false},
      {text + " ", false},
      {text.substr(0, text.size() - 1), false},
      {text + "}", false},
      {"StateFile {sfExt = [], sfWins = " + text.substr(20), false},
      {"", false},
      {"StateFile", false},
      {std::string(5000, '(') + text + std::string(5000, ')'), false},
  };
  for (const auto& c : cases) {
    const auto r = parseStateFile(c.text);
    EXPECT_EQ(r.has_value(), c.accepted) << c.text.substr(0, 80);
    // Accepted variants must also give the same value, not merely parse.
    if (r && c.accepted) {
      EXPECT_EQ(*r, *f);
    }
  }
}

TEST(StateFile, LayoutsAreReadAgainstTheConfiguredLayout) {
  // The four layout texts are replaced one by one to cover a good reading, a foreign one, one with
  // text left over, and one in parentheses. A layout that cannot be read costs its workspace the
  // layout alone; the rest of the file is still used.
  StateFile f = toStateFile(sampleState());
  f.sfWins.current.workspace.layout = "Named \"kept\"";
  f.sfWins.visible.at(0).workspace.layout = "Tall 1 (3 % 100) (1 % 2)";  // an older configuration's
  f.sfWins.hidden.at(0).layout = "Named \"a\" trailing";
  f.sfWins.hidden.at(1).layout = "(Named \"enclosed\")";
  const XState r = fromStateFile(f, config({"1", "2", "3", "t\xe2\x82\xac\x0e" "H"}));
  EXPECT_EQ(r.stackSet->current.workspace.layout.show(), "Named \"kept\"");
  EXPECT_EQ(r.stackSet->visible.at(0).workspace.layout.show(), "Named \"configured\"");
  // "Named "a"" is a valid start here, but the leftover word voids the whole reading, so the
  // configured layout is taken and not "a".
  EXPECT_EQ(r.stackSet->hidden.at(0).layout.show(), "Named \"configured\"");
  EXPECT_EQ(r.stackSet->hidden.at(1).layout.show(), "Named \"enclosed\"");
  // The windows stay where they were, whatever happened to the layouts.
  EXPECT_EQ(SS::allWindows(*r.stackSet), SS::allWindows(sampleSet()));
  // Floating places are likewise independent of what became of the layouts.
  EXPECT_EQ(r.stackSet->floating, sampleSet().floating);
}

TEST(StateFile, ConfiguredTagsAreEnsured) {
  StateFile f = toStateFile(sampleState());
  f.sfWins.hidden.at(1).tag = "x";
  // The file has the tags 1, 2, 3 and x, so 4, 5 and 6 are missing. Tag 4 is given to the surplus
  // x. With no surplus left, 5 and then 6 are new workspaces put at the front of the hidden ones,
  // which gives 6, 5, 3, 4.
  const XState r = fromStateFile(f, config({"1", "2", "3", "4", "5", "6"}));
  const WindowStackSet& s = *r.stackSet;
  // Stops the test before the indexing below could run past the end.
  ASSERT_EQ(s.hidden.size(), 4u);
  EXPECT_EQ(s.hidden[0].tag, "6");
  EXPECT_EQ(s.hidden[1].tag, "5");
  EXPECT_EQ(s.hidden[2].tag, "3");
  EXPECT_EQ(s.hidden[3].tag, "4");  // the surplus "x", with its window
  EXPECT_EQ(s.hidden[3].stack, (SS::Stack<Window>{29360133, {}, {}}));
  // A workspace made for a missing tag has the configured layout and no windows.
  EXPECT_EQ(s.hidden[0].layout.show(), "Named \"configured\"");
  EXPECT_FALSE(s.hidden[0].stack.has_value());
}

// A configured tag in Latin-1 (not UTF-8) keeps its workspace across a
// restart instead of coming back as a second, empty one.
TEST(StateFile, ATagThatIsNotUtf8SurvivesARestart) {
  // The last two tags are not valid UTF-8. They go both into the state and into the configuration,
  // so they must come back byte for byte to match.
  const std::vector<std::string> tags = {"1", "2", "\xFF\xC3(", "B\xFCro"};
  XState st = sampleState();
  st.stackSet.mut().hidden.at(1).tag = tags[3];
  st.stackSet.mut().hidden.at(0).tag = tags[2];
  const auto back = parseStateFile(printed(st));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, toStateFile(st));
  const XState r = fromStateFile(*back, config(tags));
  EXPECT_EQ(SS::workspaces(*r.stackSet).size(), SS::workspaces(*st.stackSet).size());
  EXPECT_EQ(*r.stackSet, *st.stackSet);
}

// The reader and the writer on a real data directory.
class StateFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, since mkdtemp writes the chosen name over the X's.
    char tmpl[] = "/tmp/kestil-statefile-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // Every directory points to the temporary one, so a test reads and writes nothing in the
    // user's own directories.
    conf.configDirectories = {dir, dir, dir};
    path = dir + "/kestil.state";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // The stream is a temporary, destroyed at the end of the statement, so the content is flushed
  // and the file closed before the caller goes on.
  void put(const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }
  // Looks at the name itself and not at what a link leads to, and opens nothing, so it can be
  // asked about a FIFO without blocking.
  bool exists() const { return std::filesystem::symlink_status(path).type() != std::filesystem::file_type::not_found; }
  // Runs the reader with the sample's tags configured and hands its standard error to err. A
  // successful read deletes the file, so a second call needs a new put.
  std::optional<XState> read(std::string* err = nullptr) {
    XState st = sampleState();
    X x(conf, st);
    ::testing::internal::CaptureStderr();
    auto r = readStateFile(x, config({"1", "2", "3", "t\xe2\x82\xac\x0e" "H"}));
    const std::string e = ::testing::internal::GetCapturedStderr();
    if (err) *err = e;
    return r;
  }

  std::string dir, path;
  XConf conf;
};

TEST_F(StateFileOnDisk, WriteThenReadRestoresAndDeletes) {
  XState st = sampleState();
  X x(conf, st);
  // An empty answer means success; a failure is answered with its message.
  EXPECT_EQ(writeStateFile(x), std::nullopt);
  ASSERT_TRUE(exists());
  std::stringstream content;
  content << std::ifstream(path).rdbuf();
  EXPECT_EQ(content.str(), printed(st));
  EXPECT_EQ(std::filesystem::directory_iterator(dir)->path(), path) << "a temporary file was left";
  // Other users must not be able to read the file.
  EXPECT_EQ((std::filesystem::status(path).permissions() & std::filesystem::perms::others_read),
            std::filesystem::perms::none);

  std::string err;
  const auto r = read(&err);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r->stackSet, *st.stackSet);
  EXPECT_EQ(std::get<std::string>(r->extensionStates->at("Counter")), "Counter 7");
  EXPECT_EQ(err, "");
  // The state is used once: the file is gone after it was restored, so a later start does not pick
  // up an old state.
  EXPECT_FALSE(exists());
}

TEST_F(StateFileOnDisk, DamagedFilesAreDeletedWithOneLineEach) {
  const std::string good = printed(sampleState());
  const std::string unparsed = path + ": not a state this program can read; starting without it\n";
  // An empty file counts as damaged, unlike a missing one, and two good states in a row are
  // refused because exactly one reading must cover the text.
  for (const std::string& bad : {good + "\n", good.substr(0, good.size() / 2), std::string("garbage"),
                                 std::string(""), good + good}) {
    put(bad);
    std::string err;
    EXPECT_FALSE(read(&err).has_value());
    EXPECT_EQ(err, unparsed) << bad;
    EXPECT_FALSE(exists());
  }
  // Not text: each is refused with one line.
  for (const char* bytes : {"\xff\xfe", "\xc0\x80", "\xc1\xbf", "\xe0\x9f\xbf", "\xed\xa0\x80",
                            "\xed\xbf\xbf", "\xf0\x8f\xbf\xbf", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80",
                            "\xf7\xbf\xbf\xbf", "\xf8\x88\x80\x80\x80", "\xe2\x82", "\x80"}) {
    // Offset 30 lies just after "StateFile {sfWins = StackSet {", between tokens and outside any
    // quoted string, so the bytes cannot pass as part of a tag.
    put(good.substr(0, 30) + bytes + good.substr(30));
    std::string err;
    EXPECT_FALSE(read(&err).has_value());
    // The message differs from that of a parse failure, although the text would not parse either:
    // the bytes are checked first.
    EXPECT_EQ(err, path + ": invalid byte sequence; starting without it\n") << bytes;
    EXPECT_FALSE(exists());
  }
  // Text, only not a state: like any parse failure.
  for (const char* bytes : {"\xc2\x80", "\xe0\xa0\x80", "\xed\x9f\xbf", "\xee\x80\x80", "\xef\xbf\xbf",
                            "\xf0\x90\x80\x80", "\xf4\x8f\xbf\xbf"}) {
    put(good.substr(0, 30) + bytes + good.substr(30));
    std::string err;
    EXPECT_FALSE(read(&err).has_value());
    EXPECT_EQ(err, unparsed) << bytes;
    EXPECT_FALSE(exists());
  }
}

TEST_F(StateFileOnDisk, OversizedAndForeignFilesAreNotTaken) {
  // One line that names the file and says what follows from it.
  const auto oneLine = [&](const std::string& err) {
    // Prefix, ending and a single newline together: the message names the file, states the
    // consequence and does not spill over into a second line.
    return err.rfind(path + ": ", 0) == 0 && err.ends_with("; starting without it\n") &&
           std::count(err.begin(), err.end(), '\n') == 1;
  };
  {  // far larger than any state: refused without being read whole, then deleted
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // Sets the length to 64 MiB without writing data, so the file is large to the reader while the
    // test stays quick.
    ASSERT_EQ(::ftruncate(fd, off_t(64) << 20), 0);
    ::close(fd);
    std::string err;
    EXPECT_FALSE(read(&err).has_value());
    EXPECT_NE(err.find("larger than"), std::string::npos) << err;
    EXPECT_TRUE(oneLine(err)) << err;
    EXPECT_FALSE(exists());
  }
  {  // a FIFO neither blocks the start nor is removed
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a reader
    // that did so would hang at this point.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    std::string err;
    EXPECT_FALSE(read(&err).has_value());
    EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
    EXPECT_TRUE(oneLine(err)) << err;
    // What is not a regular file was not written by this program, so it is refused but left in
    // place. The test removes it itself to free the name for the next case.
    EXPECT_TRUE(exists());
    std::filesystem::remove(path);
  }
  {  // a directory in its place
    std::filesystem::create_directory(path);
    std::string err;
    EXPECT_FALSE(read(&err).has_value());
    EXPECT_TRUE(oneLine(err)) << err;
    EXPECT_TRUE(exists());
    std::filesystem::remove(path);
  }
  EXPECT_FALSE(read().has_value()) << "no file at all";
}

// Deleting needs write permission on the directory, not on the file. With the directory at 0555
// and the file at 0644, another user can reach and read the file but not remove it. The parent
// restores the directory's mode afterwards so that TearDown can empty it.
TEST_F(StateFileOnDisk, AFileThatCannotBeDeletedIsReportedAndStillRead) {
  put(printed(sampleState()));
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  // Root may delete anything, so the reading runs as nobody in a child.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // An ordinary user is already bound by the permissions and keeps its identity. The child
    // leaves through _Exit throughout, so it does not run the exit handlers or flush the buffers
    // it inherited from the test program.
    if (::geteuid() == 0 && ::setuid(65534) != 0) std::_Exit(2);
    std::string err;
    // Must come before the report is put together, since exists() is to tell what the read left
    // behind.
    const bool restored = read(&err).has_value();
    const std::string report = (restored ? "restored " : "lost ") + std::string(exists() ? "kept|" : "gone|") + err;
    if (::write(out[1], report.data(), report.size()) < 0) std::_Exit(3);
    std::_Exit(0);
  }
  ::close(out[1]);
  std::string report;
  char buf[512];
  // Ends when read returns 0, which happens once no write end is open. That is why the parent
  // closes its own copy first.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) report.append(buf, std::size_t(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::chmod(dir.c_str(), 0700);
  // Zero means a normal exit with code 0; the codes 2 and 3 stand for a failed change of user and
  // a failed write to the pipe.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(report, "restored kept|" + path + ": Permission denied\n");
}

// The writer's caller says what the failure means: the writer prints nothing.
TEST_F(StateFileOnDisk, AFailedWriteIsAnsweredAndLeavesNoFile) {
  // Only the data directory is moved to a path that does not exist. The final check also shows
  // that the writer does not create it.
  conf.configDirectories.dataDirectory = dir + "/missing";
  XState st = sampleState();
  X x(conf, st);
  ::testing::internal::CaptureStderr();
  const auto failure = writeStateFile(x);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(failure.has_value());
  // The answer is one line without a line break, so the caller can set it into a message of its
  // own.
  EXPECT_EQ(failure->find('\n'), std::string::npos) << *failure;
  EXPECT_NE(failure->find(dir + "/missing/kestil.state"), std::string::npos) << *failure;
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(StateFileOnDisk, AWriteCutShortLeavesTheOldFileWhole) {
  put("the old state");
  XState st = sampleState();
  X x(conf, st);
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Exceeding the size limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
  // the write fail with an error that the writer can answer.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered, because an unprivileged process could not raise a lowered hard
  // limit again. It is put back before the checks, whose own output might go to a file.
  small.rlim_cur = 100;  // far less than the state's text
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto failure = writeStateFile(x);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(failure.has_value());
  std::stringstream content;
  content << std::ifstream(path).rdbuf();
  // Holds only if the new text does not touch the file under its final name until it is complete.
  EXPECT_EQ(content.str(), "the old state");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "a temporary file was left";
}

}  // namespace

// ---- a file written by an earlier build ----------------------------------

namespace {

namespace Docks = Kestil::Hooks::ManageDocks;
namespace Mod = Kestil::Layout::LayoutModifier;
namespace BSP = Kestil::Layout::BinarySpacePartition;
using Kestil::Hooks::StatusBar::StatusBarPIDs;
using Kestil::Hooks::UrgencyHook::Urgents;
using Kestil::Util::Types::Direction2D;

using Struts = Mod::ModifiedLayout<Docks::AvoidStruts, Mod::ModifiedLayout<Docks::AvoidStruts, BSP::BinarySpacePartition>>;

// The same modifier twice around an empty partition, with separate sides, so that a mix-up of the
// outer and inner one shows in the text.
Layout struts(Docks::Sides outer, Docks::Sides inner) {
  return Layout::box(Mod::modified(Docks::AvoidStruts(std::move(outer)),
                                   Mod::modified(Docks::AvoidStruts(std::move(inner)), BSP::emptyBSP())));
}

// Shared by fullState and fullConfig, so a restore has no tags to add or rename. The order matters
// because fullState picks them by index.
const std::vector<std::string> fullTags = {"1", "web \"www\"", "\xc3\xa9t\xc3\xa9", "4", "5", "\\6", "7"};

// Every part of the window set: three screens, one at negative coordinates;
// stacks with windows above and below the focus, empty workspaces on and off
// screen; floating rectangles with negative and large terms; tags and
// layouts with escapes; both persistent extension states and a text kept
// from a run before.
XState fullState() {
  using D = Direction2D;
  auto ws = [](const std::string& tag, Layout l, std::optional<SS::Stack<Window>> st) {
    return WindowWorkspace{tag, std::move(l), std::move(st)};
  };
  const Layout all = struts({D::U, D::D, D::R, D::L}, {D::U, D::D, D::R, D::L});
  // The numbers sit at the limits of their types: 18446744073709551615 is the largest 64-bit
  // window id, 4294967295 the largest 32-bit width, and 4294967297 would turn into 1 if cut to 32
  // bits.
  WindowStackSet s{
      {ws(fullTags[0], struts({}, {D::U, D::L}), SS::Stack<Window>{20971523, {18874375, 18874376}, {23068673, 23068674}}),
       ScreenId{0}, ScreenDetail{rect(0, 0, 1920, 1080)}},
      {{ws(fullTags[1], all, SS::Stack<Window>{27262978, {}, {4294967297}}), ScreenId{1},
        ScreenDetail{rect(-1280, -24, 1280, 1024)}},
       {ws(fullTags[2], struts({D::D}, {}), std::nullopt), ScreenId{2}, ScreenDetail{rect(1920, 0, 4294967295u, 1)}}},
      {ws(fullTags[3], all, std::nullopt), ws(fullTags[4], all, SS::Stack<Window>{29360133, {18446744073709551615u}, {}}),
       ws(fullTags[5], struts({D::R}, {D::R, D::L}), SS::Stack<Window>{1, {}, {2, 3}}), ws(fullTags[6], all, std::nullopt)},
      {}};
  s.floating.emplace(27262978, SS::RationalRect{mpq_class(1, 4), mpq_class(1, 4), mpq_class(1, 2), mpq_class(1, 2)});
  s.floating.emplace(29360133, SS::RationalRect{mpq_class(-1, 10), 0, mpq_class(1, 2), mpq_class(3, 5)});
  // The numerator does not fit in 64 bits, so it is given as a string. That constructor does not
  // reduce the fraction, and comparing needs lowest terms, which these are.
  s.floating.emplace(18446744073709551615u,
                     SS::RationalRect{mpq_class("-123456789012345678901/7"), 1, mpq_class(7, 3), mpq_class(1, 1000000)});
  XState st{s, {}, {}, std::nullopt, {}, 0};
  StatusBarPIDs pids;
  pids.getPIDs = {{"vexbar ~/.vexbar/vexbar", 812}, {"bar --title \"\xc3\xa9\"", 2147483647}, {"", 1}};
  Urgents urgents;
  // The repeated id is deliberate in the expected result as well: the list keeps duplicates and
  // order.
  urgents.fromUrgents = {4194313, 6291462, 4194313, 18446744073709551615u};
  auto& ext = st.extensionStates.mut();
  // The first two are live values, printed through their own text forms; Carried is already text
  // and is written as it stands.
  ext.emplace("StatusBarPIDs", ExtensionEntry(StatusBarPIDs::extensionType(pids)));
  ext.emplace("Urgents", ExtensionEntry(Urgents::extensionType(urgents)));
  ext.emplace("Carried", ExtensionEntry(std::string("Carried {over = [\"a\\\"b\"]}")));
  return st;
}

XConfig<Layout> fullConfig() {
  XConfig<Layout> c = config(fullTags);
  // The written layouts are read against this one, so it must have the same nesting of modifiers.
  // Its sides are empty, so sides found after a restore came from the file.
  c.layoutDefinition = struts({}, {});
  return c;
}

std::string goldenFile() { return Kestil::Test::readFile(KESTIL_SOURCE_DIR "/tests/data/full.state"); }

// Holds the text form fixed in both directions: the stored file must still be read, and the same
// state must still print to the same bytes. A change to any text form involved fails here.
TEST(StateFileGolden, AnEarlierBuildsFileReadsBackEqualAndPrintsTheSame) {
  const std::string file = goldenFile();
  ASSERT_FALSE(file.empty());
  const XState want = fullState();
  EXPECT_EQ(printed(want), file);

  const auto parsed = parseStateFile(file);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, toStateFile(want));
  const XState restored = fromStateFile(*parsed, fullConfig());
  EXPECT_EQ(*restored.stackSet, *want.stackSet);
  // The extensions are texts by now and no longer live values, and still print the same, so
  // repeated restarts do not alter the file.
  EXPECT_EQ(printed(restored), file);

  // The extension texts decode to the values that were written.
  const auto text = [&](const std::string& key) { return std::get<std::string>(restored.extensionStates->at(key)); };
  // The restore leaves extension texts undecoded, so they are read here with each type's own
  // reader.
  const auto pids = TF::readWholeText(text("StatusBarPIDs"), StatusBarPIDs::readsPrec);
  ASSERT_TRUE(pids.has_value());
  EXPECT_EQ(pids->getPIDs,
            (decltype(pids->getPIDs){{"vexbar ~/.vexbar/vexbar", 812}, {"bar --title \"\xc3\xa9\"", 2147483647}, {"", 1}}));
  const auto urgents = TF::readWholeText(text("Urgents"), Urgents::readsPrec);
  ASSERT_TRUE(urgents.has_value());
  EXPECT_EQ(urgents->fromUrgents, (std::vector<Window>{4194313, 6291462, 4194313, 18446744073709551615u}));
  EXPECT_EQ(text("Carried"), "Carried {over = [\"a\\\"b\"]}");
}

}  // namespace
