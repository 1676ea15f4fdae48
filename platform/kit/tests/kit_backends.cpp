// Runs every kit test on both backends.
#include "platform/kit/tests/kit_backends.h"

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
