// A drag's moves and resizes as the record knows them: the refresh that
// floats the window after each step reads nothing back of it, and sends
// only what its floating place still changes.
#include "Kestil/RecordFixture.hpp"

namespace {

using namespace Kestil::Core;
using namespace Kestil::Core::RecordTest;
using Kestil::Requests::Counts;
using Kestil::Test::WindowInfo;

class DragRecord : public Record {
 protected:
  std::pair<Position, Position> pointer() {
    ::Window root, child;
    int rx = 0, ry = 0, wx, wy;
    unsigned mask;
    XQueryPointer(conn.get(), conn.root(), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return {rx, ry};
  }
};

TEST_F(DragRecord, TheRefreshAfterADragsStepKnowsWhereTheWindowIs) {
  struct Case {
    const char* what;
    bool resize;
    long hintFlags;  // PResizeInc or PMaxSize, of hintWidth by hintHeight
    int hintWidth, hintHeight;
    // Move: the pointer's way from where it was; resize: where it goes.
    Position px, py;
    Rectangle ends;  // position, and size inside the border (1)
    long configures;
  };
  // Tiled first over the whole screen: at 0, 0, 1022 by 766.
  const Case cases[] = {
      {"a move", false, 0, 0, 0, 30, 40, {30, 40, 1022, 766}, 1},
      {"a move of a window whose size its hints refuse, which floating puts right", false, PResizeInc, 100, 100, 30,
       40, {30, 40, 1000, 700}, 2},
      {"a resize", true, 0, 0, 0, 400, 300, {0, 0, 400, 300}, 1},
      {"a resize past the maximum size", true, PMaxSize, 300, 200, 400, 300, {0, 0, 300, 200}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Window w = window();
    XSizeHints hints{};
    hints.flags = c.hintFlags;
    hints.width_inc = hints.max_width = c.hintWidth;
    hints.height_inc = hints.max_height = c.hintHeight;
    XSetWMNormalHints(client.get(), w, &hints);
    manage(w);
    refresh();  // the colours of a window that loses the focus are looked up once
    noteEvents();
    ASSERT_EQ(conn.info(w), (WindowInfo{0, 0, 1022, 766, 1, IsViewable}));
    const auto [ox, oy] = pointer();
    (c.resize ? Ops::mouseResizeWindow : Ops::mouseMoveWindow)(x, w);
    ASSERT_TRUE(state.dragHandler.has_value());
    const Counts before = record->sent();
    const DragHandler drag = *state.dragHandler;
    drag.motion(x, c.resize ? c.px : ox + c.px, c.resize ? c.py : oy + c.py);
    EXPECT_EQ(record->sent().configure - before.configure, c.configures);
    EXPECT_EQ(record->sent().reads - before.reads, 0) << "its border is known: nothing is read back";
    state.dragHandler->release(x);
    noteEvents();
    EXPECT_EQ(conn.info(w), (WindowInfo{c.ends.rect_x, c.ends.rect_y, int(c.ends.rect_width),
                                        int(c.ends.rect_height), 1, IsViewable}));
    EXPECT_EQ(record->find(w)->geometry, c.ends) << "the record ends as the server";
    EXPECT_EQ(record->sent().configure - before.configure, c.configures) << "the release has nothing to send";
    XDestroyWindow(client.get(), w);
    noteEvents();
    Ops::unmanage(x, w);
  }
}

}  // namespace
