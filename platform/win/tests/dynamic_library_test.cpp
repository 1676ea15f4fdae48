// Loading a shared object and looking exports up by plain and "_"-prefixed names.
#include "platform/win/dynamic_library.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/win/last_error.h"
#include "testing/support/hermetic_env.h"

namespace {

// The two exports differ in how they can be found. plain_answer resolves under the name asked for,
// while underscore_only has no export of exactly that spelling, as the null from exactSymbol()
// shows, so function() must have reached it through the prefixed name.
TEST(DynamicLibraryTest, FindsExportsByPlainNameThenWithAnUnderscore) {
    win::DynamicLibrary library;
    ASSERT_EQ(library.load(WIN_TEST_MODULE), 0);
    using Answer = int (*)();
    const auto plain = library.function<Answer>("plain_answer");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain(), 42);
    const auto decorated = library.function<Answer>("underscore_only");
    ASSERT_NE(decorated, nullptr);
    EXPECT_EQ(decorated(), 7);
    EXPECT_EQ(library.exactSymbol("underscore_only"), nullptr);

    // Cleared first, so that the text checked below can come only from the failed lookup.
    win::clearLastError();
    EXPECT_EQ(library.symbol("I2cRead"), nullptr);
    EXPECT_NE(win::lastErrorMessage().find("I2cRead"), std::string::npos) << win::lastErrorMessage();

    // The move hands over both the module and its path: the source reports nothing loaded, while
    // the target still resolves exports.
    win::DynamicLibrary moved = std::move(library);
    EXPECT_FALSE(library.isLoaded());
    EXPECT_EQ(moved.path(), WIN_TEST_MODULE);
    EXPECT_NE(moved.symbol("plain_answer"), nullptr);
}

TEST(DynamicLibraryTest, FailedLoadsKeepTheLoadersText) {
    kolvtest::HermeticEnvironment env;
    win::DynamicLibrary library;
    EXPECT_EQ(library.load(env.path("missing.dal")), ENOENT);
    EXPECT_FALSE(library.isLoaded());
    EXPECT_NE(win::lastErrorMessage().find("missing.dal"), std::string::npos);

    // This file exists, so the loader gets as far as its contents and the code is ENOEXEC instead
    // of ENOENT. A failed load leaves nothing to look symbols up in.
    const std::string notElf = env.path("text.dal");
    std::ofstream(notElf) << "not a shared object";
    EXPECT_EQ(library.load(notElf), ENOEXEC);
    EXPECT_EQ(win::lastError(), ENOEXEC);
    EXPECT_FALSE(win::lastErrorMessage().empty());
    EXPECT_EQ(library.symbol("plain_answer"), nullptr);
}

}  // namespace
