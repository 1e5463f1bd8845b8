/*
 * Carries the manager's state across a restart as one text file. On the way out the state becomes
 * a StateFile record, is printed, and replaces the file through a temporary one. On the way in the
 * file is read, checked, parsed and deleted, and the state is rebuilt from the record. Showing and
 * reading share one form description, so a change to the format is made in one place. Layouts and
 * extension states travel as plain strings: a layout is read back during the rebuild, an
 * extension's text is kept as it is.
 */
#include "Kestil/Operations/StateFile.hpp"

#include "Kestil/LifeCycle.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Kestil::Operations {

using namespace Kestil::Core;

using LifeCycle::readWholeHandle;
using LifeCycle::stateFileName;

namespace {

// Far above any real state (some 100 000 windows); a larger file is not ours
// to read whole, and its reading time stays bounded.
constexpr std::size_t stateFileCap = 4u << 20;

// Only the shortest form of each code point counts, and no surrogates.
bool validUtf8(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = byte(i);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // The second byte's range rules out the overlong forms, the surrogates
    // and anything above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    // The number of bytes that follow the lead byte.
    std::size_t n;
    if (c >= 0xC2 && c <= 0xDF) n = 1;
    else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      // E0 A0 80 is U+0800, the first code point that needs three bytes; E0 9F BF would spell
      // U+07FF the long way.
      if (c == 0xE0) lo = 0xA0;
      // ED A0 80 would be U+D800, the first surrogate.
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else
      return false;
    // The bytes left include the lead byte, so n + 1 are needed: with n = 2 and two bytes left, 2
    // <= 2 refuses the text before anything past its end is read.
    if (s.size() - i <= n || byte(i + 1) < lo || byte(i + 1) > hi) return false;
    // The second byte has been held to lo and hi already; the later ones need only the top bits
    // 10.
    for (std::size_t k = 2; k <= n; ++k)
      if ((byte(i + k) >> 6) != 2) return false;
    i += n + 1;
  }
  return true;
}

[[noreturn]] void fileFailure(const std::string& path, int err) {
  throw Failure(path + ": " + std::strerror(err));
}

// Writes next to the file and renames over it: a reader sees the old file
// or the whole new one, never a torn write.
void writeWholeFile(const std::string& path, const std::string& text) {
  // The temporary file shares the target's directory, because rename cannot cross file systems.
  // mkostemp fills in the X's in place, so tmp then holds the real name.
  std::string tmp = path + ".XXXXXX";
  const int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) fileFailure(path, errno);
  // The error number comes in by value, since unlink may change errno before it is reported.
  auto fail = [&](int err) {
    ::unlink(tmp.c_str());
    fileFailure(path, err);
  };
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing sets no errno and could repeat for ever, so it counts as an I/O
    // error.
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      fail(err);
    }
    done += std::size_t(n);
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the new name on
  // an empty or partial file.
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    fail(err);
  }
  if (::close(fd) != 0) fail(errno);
  if (::rename(tmp.c_str(), path.c_str()) != 0) fail(errno);
}

// StateFile {sfWins = StackSet {...}, sfExt = [("key","text"),...]}, the
// layouts of the window set as their texts.
constexpr auto stateFileForm = TextForm::recordForm<StateFile>(
    "StateFile",
    TextForm::member("sfWins", &StateFile::sfWins,
                     StackSet::stackSetForm(StackSet::Elements{TextForm::stringForm, TextForm::stringForm,
                                                               TextForm::integerForm<Window>, Core::screenIdForm,
                                                               Core::screenDetailForm})),
    TextForm::member("sfExt", &StateFile::sfExt,
                     TextForm::listForm(TextForm::pairForm(TextForm::stringForm, TextForm::stringForm))));

}  // namespace

void showsPrec(std::string& out, int prec, const StateFile& s) { stateFileForm.show(out, prec, s); }

TextForm::Readings<StateFile> readStateFileRecord(int prec, TextForm::Input in) { return stateFileForm.read(prec, in); }

StateFile toStateFile(const XState& s) {
  const WindowStackSet& w = s.stackSet;
  auto store = [](const WindowWorkspace& ws) {
    return StackSet::Workspace<std::string, std::string, Window>{ws.tag, ws.layout.show(), ws.stack};
  };
  StateFile f;
  f.sfWins.current = {store(w.current.workspace), w.current.screen, w.current.screenDetail};
  for (const auto& v : w.visible) f.sfWins.visible.push_back({store(v.workspace), v.screen, v.screenDetail});
  for (const auto& h : w.hidden) f.sfWins.hidden.push_back(store(h));
  f.sfWins.floating = w.floating;
  for (const auto& [key, entry] : *s.extensionStates) {
    // An entry still held as text, as fromStateFile leaves it, goes out unchanged, so a state that
    // was not asked for in this run lasts through the next restart too.
    if (const auto* text = std::get_if<std::string>(&entry)) {
      f.sfExt.emplace_back(key, *text);
    } else if (const auto& live = std::get<1>(entry); live && live->persistent()) {
      f.sfExt.emplace_back(key, live->show());
    }
  }
  return f;
}

XState fromStateFile(const StateFile& f, const XConfig<Layout>& conf) {
  const Layout& templ = conf.layoutDefinition;
  auto load = [&](const StackSet::Workspace<std::string, std::string, Window>& w) {
    // A layout text that no longer fits the configuration costs the workspace only its layout; its
    // tag and windows are kept.
    auto parsed = TextForm::readWhole(readsLayout(templ, w.layout));
    return WindowWorkspace{w.tag, parsed ? *parsed : templ, w.stack};
  };
  const StoredStackSet& s = f.sfWins;
  WindowStackSet ws{{load(s.current.workspace), s.current.screen, s.current.screenDetail}, {}, {}, s.floating};
  for (const auto& v : s.visible) ws.visible.push_back({load(v.workspace), v.screen, v.screenDetail});
  for (const auto& h : s.hidden) ws.hidden.push_back(load(h));
  std::map<std::string, ExtensionEntry> ext;
  // When a key is listed twice, the later text wins.
  for (const auto& [key, text] : f.sfExt) ext.insert_or_assign(key, ExtensionEntry(text));
  // Only the window set and the extension states come from the file; the other fields start empty
  // or zero.
  return XState{StackSet::ensureTags(templ, conf.workspaces, std::move(ws)), {}, {}, std::nullopt, std::move(ext), 0};
}

std::optional<StateFile> parseStateFile(std::string_view text) {
  return TextForm::readWhole(readStateFileRecord(0, text));
}

std::optional<std::string> writeStateFile(X& x) {
  // Layouts and extensions are shown inside the try as well. One that throws does so before
  // writeWholeFile is called, so the old file is untouched.
  try {
    std::string text;
    showsPrec(text, 0, toStateFile(x.state()));
    writeWholeFile(stateFileName(x.conf().configDirectories), text);
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("unknown exception");
  }
}

std::optional<XState> readStateFile(X& x, const XConfig<Layout>& conf) {
  const std::string path = stateFileName(x.conf().configDirectories);
  // Non-blocking, so a FIFO in its place cannot hang the start.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  // No file is the ordinary case of a fresh start, so it is not reported.
  if (fd < 0 && errno == ENOENT) return std::nullopt;
  // Whatever is wrong with the file, the line says what follows from it.
  const auto dropped = [&](const std::string& why) { return path + ": " + why + "; starting without it"; };
  std::optional<std::string> text;
  if (fd < 0) {
    reportFailure(dropped(std::strerror(errno)));
  } else {
    struct stat st {};
    // Asked of the open descriptor, not the path, so the file checked is the one read. Returning
    // here also skips the deletion below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      reportFailure(dropped("not a regular file, left as it is"));
      return std::nullopt;
    }
    text = userCode<std::string>(x, [&](X&) {
      std::string t;
      try {
        t = readWholeHandle(fd, stateFileCap);
      } catch (const Failure& f) {
        throw Failure(dropped(f.what()));
      }
      if (!validUtf8(t)) throw Failure(dropped("invalid byte sequence"));
      return t;
    });
    ::close(fd);
  }
  const std::optional<StateFile> parsed = text ? parseStateFile(*text) : std::nullopt;
  // Said only when there was text, so a file that could not be read gets no second line for the
  // same trouble.
  if (text && !parsed) reportFailure(dropped("not a state this program can read"));
  // A file that stays behind is only reported: the start goes on either way.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) reportFailure(path + ": " + std::strerror(errno));
  // Decided only after the deletion, so a regular file that could not be used is removed as well
  // and does not trouble the next start.
  if (!parsed) return std::nullopt;
  return fromStateFile(*parsed, conf);
}

}  // namespace Kestil::Operations
