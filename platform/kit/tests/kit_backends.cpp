// Runs every kit test on both backends.
#include "platform/kit/tests/kit_backends.h"

INSTANTIATE_TEST_SUITE_P(Backends, KitTest, ::testing::Values("headless", "qt"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });
