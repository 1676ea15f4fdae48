// Error texts and the error box: the message table, the system's text of 108, the interface texts
// of 1232 to 1235, and what reportError shows.
#include "kolvane/framework/services/error_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kolvane/framework/lexkit/lexer.h"
#include "kolvane/framework/services/error_codes.h"
#include "kolvane/framework/services/report_error.h"
#include "platform/win/dynamic_library.h"
#include "platform/win/last_error.h"
#include "testing/support/hermetic_env.h"

namespace {

// A layer that cannot include the table of error codes names its codes in the range the table
// gives its header.
constexpr bool ownedBy(std::uint16_t code, std::string_view header) {
    for (const kolv::ErrorCodeRange& range : kolv::kErrorCodeRanges) {
        // The first range listed for a header decides, and both of its ends belong to it.
        if (range.owner == header) return code >= range.first && code <= range.last;
    }
    return false;
}
constexpr std::string_view kKitHeader = "kolvane/framework/lexkit/lexer.h";
// Checked while compiling, so a kit code moved out of its header's range stops the build before a
// test runs.
static_assert(ownedBy(kolv::kKitCondOverflow, kKitHeader) && ownedBy(kolv::kKitCondPopEmpty, kKitHeader) &&
              ownedBy(kolv::kKitTooDeep, kKitHeader) && ownedBy(kolv::kKitCondEndWithout, kKitHeader) &&
              ownedBy(kolv::kKitCondElseWithout, kKitHeader) && ownedBy(kolv::kKitNoMatch, kKitHeader));

// The '#' fill makes a missing terminator or an unwritten buffer show up in the comparison. Size
// may be at most 256, the length of the local buffer.
std::string textOf(std::int32_t code, std::int32_t size = 256) {
    char buffer[256];
    std::memset(buffer, '#', sizeof buffer);
    kolv::getErrorText(code, buffer, size);
    return buffer;
}

TEST(ErrorTextsTest, CodesGiveTheirTableTextOrTheirNumber) {
    struct Case {
        std::int32_t code;
        const char* text;
    };
    // The spelling of the table texts is compared exactly, so a text changed in the table has to
    // change here too. The last four codes have no table text and show their number. 1232 is among
    // them because getErrorText knows nothing of the interface texts, which only
    // interfaceErrorText gives.
    const Case cases[] = {
        {0, ""},
        {2, "No such file or directory"},
        {91, "End of file reached unexpectedly. Part of the file may be missing"},
        {146, "No Acknowlege form Interface!"},
        {221, "Appliction requires Microsoft Windows 32-bit extensions"},
        {1002, "Can't open document file!"},
        {1115, "Error while 'DeviceIoControl()'"},
        {4005, "Save the file '%s' before %s?"},
        {10000, "Can't create application!"},
        {92, "Error: 92"},
        {1232, "Error: 1232"},
        {30001, "Error: 30001"},
        {-5, "Error: -5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textOf(c.code), c.text) << c.code;
    }
    EXPECT_EQ(kolv::errorTableText(1031), std::string("No such type!"));
    EXPECT_EQ(kolv::errorTableText(1009), nullptr);
}

// A new code needs its text in the message table, or its box says only "Error: <number>". The
// codes below have had none: their callers give a text of their own (a record text, an interface's
// text) or the box shows the number.
TEST(ErrorTextsTest, EveryNamedCodeHasATextButTheKnownFew) {
    const std::vector<std::string_view> withoutText = {"ERR_PICTURE_NOT_LOADED",
                                                       "ERR_ECP_NO_VERSION",
                                                       "ERR_ECP_NOT_PRESENT",
                                                       "ERR_LPT_INTERFACE",
                                                       "ERR_USB_INTERFACE",
                                                       "ERR_INTERFACE_LIBRARY",
                                                       "ERR_ECP_INTERFACE",
                                                       "ERR_CLIPBOARD_REFUSED",
                                                       "ERR_NO_FILE_TO_LAUNCH",
                                                       "ERR_NO_IMPORTER_FITS",
                                                       "ERR_NO_IMPORTER_REGISTRY",
                                                       "ERR_NOT_A_DOCUMENT",
                                                       "ERR_BITREG",
                                                       "ERR_XML_BAD_CHARACTER",
                                                       "ERR_XML_PUSH_BACK"};
    for (const kolv::NamedErrorCode& code : kolv::kErrorCodes) {
        const bool known = std::find(withoutText.begin(), withoutText.end(), code.name) != withoutText.end();
        // The comparison works both ways: a code outside the list must have a text, and a listed
        // one must have none. A listed code that is renamed therefore fails until the list
        // follows.
        EXPECT_EQ(code.text == nullptr, known)
            << code.name << (known ? " has a text now: take it off the list" : " has no text in message_table.h");
    }
}

TEST(ErrorTextsTest, TextsAreCutToTheBuffer) {
    EXPECT_EQ(textOf(1002, 6), "Can't");
    // "Error: 77777" cut to seven characters ends right after the space.
    EXPECT_EQ(textOf(77777, 8), "Error: ");
    // Size 1 has room for the terminator only.
    EXPECT_EQ(textOf(1002, 1), "");
    char untouched[4] = "abc";
    kolv::getErrorText(1002, untouched, 0);
    EXPECT_STREQ(untouched, "abc");
    // Nothing to compare here: the call passes by returning without touching the null buffer.
    kolv::getErrorText(1002, nullptr, 10);
}

TEST(ErrorTextsTest, SystemErrorShowsThePrintableTextOfTheLastError) {
    // The carriage return, line feed, tab and \x01 all fall below 0x20 and vanish without a
    // replacement, hence "findthe" in the expected text.
    win::setLastError(ENOENT, "The system cannot find\r\n\tthe file.\x01");
    EXPECT_EQ(textOf(108), "The system cannot findthe file.");
    win::clearLastError();
    EXPECT_EQ(textOf(108), "Win32 error");

    kolvtest::HermeticEnvironment env;
    win::DynamicLibrary library;
    // A real failure instead of a planted message: the load has to fail and leave a last error
    // that names the file, which getErrorText then picks up.
    ASSERT_NE(library.load(env.path("tevo.dal")), 0);
    EXPECT_NE(textOf(108).find("tevo.dal"), std::string::npos) << textOf(108);
}

TEST(ErrorTextsTest, ErrnoValuesMapOntoTheTablesNumbers) {
    struct Case {
        int error;
        std::uint16_t code;
        const char* text;
    };
    // ENOTEMPTY and ELOOP show that the number is mapped and not passed through. EKEYREVOKED has
    // no entry in kErrnoCodes and stands for the fallback to 5.
    const Case cases[] = {
        {0, 0, ""},
        {ENOENT, 2, "No such file or directory"},
        {EACCES, 13, "Permission denied"},
        {ENOSPC, 28, "No space left on device"},
        {ENAMETOOLONG, 63, "File name too long"},
        {ENOTEMPTY, 66, "Directory not empty"},
        {ELOOP, 62, "Too many levels of symbolic links"},
        {ETIMEDOUT, 60, "Connection timed out"},
        {ENOSYS, 90, "Function not implemented"},
        {EKEYREVOKED, 5, "I/O error"},
    };
    for (const Case& c : cases) {
        const std::uint16_t code = kolv::errorCodeFromErrno(c.error);
        EXPECT_EQ(code, c.code) << c.error;
        EXPECT_EQ(textOf(code), c.text) << c.error;
    }
    // Sweeps numbers with and without an entry. Whatever comes in, the result must be a code from
    // 1 to 90 that has a table text, so a new kErrnoCodes entry pointing at a code without one
    // fails here.
    for (int error = 1; error < 140; ++error) {
        const std::uint16_t code = kolv::errorCodeFromErrno(error);
        EXPECT_TRUE(code >= 1 && code <= 90 && kolv::errorTableText(code)) << error;
    }
}

class InterfaceTextsTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The sources are process-wide and would leak into the next test. The loop can run over
        // the whole table because setInterfaceTextSource ignores kinds without a failure text of
        // their own.
        for (const kolv::InterfaceKindRow& row : kolv::kInterfaceKinds) kolv::setInterfaceTextSource(row.kind, {});
    }
    std::string text(std::int32_t code, std::int32_t size = 128) {
        // Allocated with exactly size bytes, so that a write past the end lands outside the
        // allocation, where a memory checker can see it.
        std::vector<char> buffer(static_cast<std::size_t>(size), '#');
        EXPECT_TRUE(kolv::interfaceErrorText(code, buffer.data(), size));
        return buffer.data();
    }
};

TEST_F(InterfaceTextsTest, MissingInterfacesHaveTextsOfTheirOwn) {
    EXPECT_EQ(text(1232), "I2C LPT interface not instanciated");
    EXPECT_EQ(text(1233), "I2C BKTB interface not instanciated");
    EXPECT_EQ(text(1234), "I2C DLL interface not instanciated");
    EXPECT_EQ(text(1235), "I2C DLL interface not instanciated");
    // Size 8 leaves seven characters, so the missing-object text is cut in the same way as a table
    // text.
    EXPECT_EQ(text(1232, 8), "I2C LPT");

    char untouched[4] = "abc";
    // Codes that belong to no interface kind must answer false and leave the buffer alone, since
    // the caller then hands the same buffer to getErrorText.
    EXPECT_FALSE(kolv::interfaceErrorText(1231, untouched, 4));
    EXPECT_FALSE(kolv::interfaceErrorText(0, untouched, 4));
    EXPECT_STREQ(untouched, "abc");
}

TEST_F(InterfaceTextsTest, PresentInterfacesAreAskedWithRoomForTheirTerminator) {
    // Like every interface kind: copies size characters and terminates at buffer[size].
    kolv::setInterfaceTextSource(kolv::kEcpKind, [](char* buffer, std::int16_t size) {
        const char* text = "no acknowledge from the ECP driver";
        const auto length = std::min<std::size_t>(std::strlen(text), static_cast<std::size_t>(size));
        std::memcpy(buffer, text, length);
        // The text has 34 characters. For a buffer of 128 the source gets 127, copies all 34 and
        // terminates at buffer[34]. For a buffer of 6 it gets 5, copies "no ac" and terminates at
        // buffer[5], the last byte.
        buffer[size < static_cast<std::int16_t>(std::strlen(text)) ? size : length] = '\0';
    });
    EXPECT_EQ(text(1235), "no acknowledge from the ECP driver");
    EXPECT_EQ(text(1235, 6), "no ac");  // a buffer of exactly 6 bytes: overrunning it would show under ASan
    // A source installed for one kind must not answer for another, even though 1234 and 1235 share
    // the same missing-object text.
    EXPECT_EQ(text(1234), "I2C DLL interface not instanciated");
}

// Stands in for the modal box: postError returns at once and keeps the text, so a test can compare
// what the user would have seen.
class RecordingSink : public kolv::MessageSink {
public:
    void beep() override { ++beeps; }
    void postError(const std::string& text) override { boxes.push_back(text); }
    int beeps = 0;
    std::vector<std::string> boxes;
};

// Sink and hook are process-wide, so each test swaps in its own and puts the former ones back. The
// empty hook makes reportError fall back to getErrorText until a test installs another.
class ReportErrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousSink_ = kolv::setMessageSink(&sink_);
        previousHook_ = kolv::setErrorTextHook({});
    }
    void TearDown() override {
        kolv::setErrorTextHook(std::move(previousHook_));
        // Must happen before the fixture goes, because the installed pointer refers to its member
        // sink_.
        kolv::setMessageSink(previousSink_);
    }
    // Makes the application's text of every code a run of n characters.
    void secondTextOfLength(std::size_t n) {
        // Captures n by value, since the hook is called after this function has returned. The code
        // is ignored, so any code other than 0 gives the same run of characters.
        kolv::setErrorTextHook([n](std::int32_t, char* buffer, std::int32_t size) {
            const std::string text(n, 's');
            std::snprintf(buffer, static_cast<std::size_t>(size), "%s", text.c_str());
        });
    }

    RecordingSink sink_;
    kolv::MessageSink* previousSink_ = nullptr;
    kolv::ErrorTextHook previousHook_;
};

TEST_F(ReportErrorTest, ShowsWhatFailedAndWhy) {
    kolv::reportError(1002, 2);
    EXPECT_EQ(sink_.beeps, 1);
    ASSERT_EQ(sink_.boxes.size(), 1u);
    EXPECT_EQ(sink_.boxes[0], "Can't open document file!\nNo such file or directory.");

    // 1009 has no table text, so the first line shows its number. The period follows the second
    // text even when that already ends in an exclamation mark.
    kolv::reportError(1009, 1002);
    EXPECT_EQ(sink_.boxes.back(), "What: 1009\nCan't open document file!.");
}

TEST_F(ReportErrorTest, CodeZeroShowsNothingAndDoesNotBeep) {
    kolv::reportError(1002, 0);
    EXPECT_EQ(sink_.beeps, 0);
    EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(ReportErrorTest, LongTextsShowOnlyTheFirstLine) {
    const std::string first = kolv::errorTableText(216);  // the longest text of the table
    struct Case {
        std::size_t secondLength;
        bool twoLines;
    };
    // Lengths are chosen around the limit: 199 characters together keep both lines, and 200 drop
    // the second. The run of 300 is cut to 255 by the 256-byte buffer, which is still too long.
    const Case cases[] = {{199 - first.size(), true}, {200 - first.size(), false}, {300, false}};
    for (const Case& c : cases) {
        secondTextOfLength(c.secondLength);
        kolv::reportError(216, 5);
        const std::string expected = c.twoLines ? first + "\n" + std::string(c.secondLength, 's') + "." : first + ".";
        EXPECT_EQ(sink_.boxes.back(), expected) << c.secondLength;
    }
    // Leaving out the second line does not leave out the beep: one for each of the three reports.
    EXPECT_EQ(sink_.beeps, 3);
}

TEST_F(ReportErrorTest, SecondLineComesFromTheApplicationWhenOneExists) {
    // Chains the two lookups: the interface text wins where the code is a kind's own, and the
    // false answer sends every other code on to getErrorText.
    kolv::setErrorTextHook([](std::int32_t code, char* buffer, std::int32_t size) {
        if (!kolv::interfaceErrorText(code, buffer, size)) {
            kolv::getErrorText(code, buffer, size);
        }
    });
    kolv::reportError(1052, 1235);
    EXPECT_EQ(sink_.boxes.back(), "Can't load the Interface DLL!\nI2C DLL interface not instanciated.");
    // Without the hook the same code 1235 loses its interface text and, having no table text,
    // shows its number.
    kolv::setErrorTextHook({});
    kolv::reportError(1052, 1235);
    EXPECT_EQ(sink_.boxes.back(), "Can't load the Interface DLL!\nError: 1235.");

    // For code 108 the second line is the last error as it stands when reportError runs, so it is
    // set right before the call.
    win::setLastError(ENOEXEC, "wrong ELF class: ELFCLASS32");
    kolv::reportError(1040, 108);
    EXPECT_EQ(sink_.boxes.back(), "Fail to load a Data Access Library!\nwrong ELF class: ELFCLASS32.");
}

TEST(ReportErrorWithoutSinkTest, TextGoesToStandardError) {
    // Expects that no sink is left installed, which holds only while the tests that install one
    // restore the former sink.
    ASSERT_EQ(kolv::setMessageSink(nullptr), nullptr);
    ::testing::internal::CaptureStderr();
    kolv::reportError(1003, 28);
    // The last line break comes from showErrorBox, not from the text. The beep leaves no trace in
    // the output, because without a sink it does nothing.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Can't save document!\nNo space left on device.\n");
}

}  // namespace
