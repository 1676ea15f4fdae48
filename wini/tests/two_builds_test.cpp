// Two shared objects that each link the compiler with their own hooks run in one process without
// their globals meeting.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct Library {
    explicit Library(const char* path) : handle(::dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library() {
        if (handle) ::dlclose(handle);
    }
    template <typename F>
    F entry(const char* name) const {
        return reinterpret_cast<F>(::dlsym(handle, name));
    }
    void* handle;
};

using CompileFn = const char* (*)(const char*);
using CountFn = int (*)();
using AddressFn = const void* (*)();

TEST(TwoBuildsTest, EachBuildKeepsItsOwnStateAndHooks) {
    Library a(WINI_PROBE_A);
    Library b(WINI_PROBE_B);
    ASSERT_NE(a.handle, nullptr) << ::dlerror();
    ASSERT_NE(b.handle, nullptr) << ::dlerror();
    auto compileA = a.entry<CompileFn>("probeCompile");
    auto compileB = b.entry<CompileFn>("probeCompile");
    auto errorsA = a.entry<CountFn>("probeErrorCount");
    auto errorsB = b.entry<CountFn>("probeErrorCount");
    ASSERT_TRUE(compileA && compileB && errorsA && errorsB);
    // Only the probes' own entries are visible: the compiler inside stays hidden.
    EXPECT_EQ(a.entry<void*>("_ZN4wini15winiCompileTextEPKc"), nullptr);
    EXPECT_NE(a.entry<AddressFn>("probeStateAddress")(), b.entry<AddressFn>("probeStateAddress")());

    EXPECT_EQ(std::string(compileA("#define ONLY_A 1")), "");
    EXPECT_EQ(std::string(compileB("#if defined(ONLY_A)\n<1 2>\n#else\n<3 4>\n#endif")), "b raw <0x03 0x04 >\n");
    EXPECT_EQ(std::string(compileA("#if defined(ONLY_A)\n<1 2>\n#endif")), "a raw <0x01 0x02 >\n");

    EXPECT_EQ(std::string(compileA("<WR missing 1>")), "a message 2 1 WatchItem <missing> not found\n");
    EXPECT_EQ(errorsA(), 1);
    EXPECT_EQ(errorsB(), 0);
}

}  // namespace
