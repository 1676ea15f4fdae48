// Runs every kit test on both backends.
#include "platform/kit/tests/kit_backends.h"

#include <QTest>
#include <QWidget>
#include <QWindow>

#include "platform/kit/qt/qt_internal.h"

// Runs the KitTest suite once per backend name, ends Qt after all tests and routes key presses.
// The fixture's SetUp and headless() compare GetParam() with these exact names.
INSTANTIATE_TEST_SUITE_P(Backends, KitTest, ::testing::Values("headless", "qt"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

namespace {
// Ends the Qt application before main returns, as a program's QtApplicationScope does.
class QtApplicationEnd : public ::testing::Environment {
public:
    void TearDown() override { kit::endQtApplication(); }
};
const auto* const gQtEnd = ::testing::AddGlobalTestEnvironment(new QtApplicationEnd);
}  // namespace

void KitTest::pressKey(kit::Window& w, int key) {
    auto* peer = dynamic_cast<kit::qtimpl::QtWindowPeer*>(w.peer());
    if (headless() || !peer || !peer->top()) {
        kit::simulate::key(w, key);
        return;
    }
    QWindow* window = peer->top()->window()->windowHandle();
    peer->top()->activateWindow();
    // The click needs an active window, and activation arrives asynchronously. A failed ASSERT
    // leaves only pressKey; the calling test runs on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, static_cast<Qt::Key>(kit::qtimpl::qtKey(key)));
}
