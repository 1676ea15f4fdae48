// Error texts: errno mapping, the application's text of a code and the interface texts.
#include "kolvane/framework/services/error_texts.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "kolvane/framework/services/error_codes.h"
#include "platform/win/last_error.h"

namespace kolv {
namespace {

// Turns error numbers into text in the caller's buffer. An errno value first becomes a table code
// through a linear search of kErrnoCodes. A code becomes text through getErrorText or, for the
// failure codes of the interface kinds, through interfaceErrorText, which answers false for other
// codes so that the caller can go on to getErrorText. Both end in copyCut, which needs a buffer of
// at least one byte, so both check that first. The interface path also reads gInterfaceSources,
// which setInterfaceTextSource fills without a lock.
struct ErrnoCode {
    int error;
    std::uint16_t code;
};

// This system's errno values and the table's codes with the same meaning.
constexpr ErrnoCode kErrnoCodes[] = {
    {EPERM, 1},
    {ENOENT, 2},
    {ESRCH, 3},
    {EINTR, 4},
    {EIO, 5},
    {ENXIO, 6},
    {E2BIG, 7},
    {ENOEXEC, 8},
    {EBADF, 9},
    {ECHILD, 10},
    {EAGAIN, 11},
    {ENOMEM, 12},
    {EACCES, 13},
    {EFAULT, 14},
    {ENOTBLK, 15},
    {EBUSY, 16},
    {EEXIST, 17},
    {EXDEV, 18},
    {ENODEV, 19},
    {ENOTDIR, 20},
    {EISDIR, 21},
    {EINVAL, 22},
    {ENFILE, 23},
    {EMFILE, 24},
    {ENOTTY, 25},
    {ETXTBSY, 26},
    {EFBIG, 27},
    {ENOSPC, 28},
    {ESPIPE, 29},
    {EROFS, 30},
    {EMLINK, 31},
    {EPIPE, 32},
    {EDOM, 33},
    {ERANGE, 34},
    {EINPROGRESS, 36},
    {EALREADY, 37},
    {ENOTSOCK, 38},
    {EDESTADDRREQ, 39},
    {EMSGSIZE, 40},
    {EPROTOTYPE, 41},
    {ENOPROTOOPT, 42},
    {EPROTONOSUPPORT, 43},
    {ESOCKTNOSUPPORT, 44},
    {EOPNOTSUPP, 45},
    {EPFNOSUPPORT, 46},
    {EAFNOSUPPORT, 47},
    {EADDRINUSE, 48},
    {EADDRNOTAVAIL, 49},
    {ENETDOWN, 50},
    {ENETUNREACH, 51},
    {ENETRESET, 52},
    {ECONNABORTED, 53},
    {ECONNRESET, 54},
    {ENOBUFS, 55},
    {EISCONN, 56},
    {ENOTCONN, 57},
    {ESHUTDOWN, 58},
    {ETOOMANYREFS, 59},
    {ETIMEDOUT, 60},
    {ECONNREFUSED, 61},
    {ELOOP, 62},
    {ENAMETOOLONG, 63},
    {EHOSTDOWN, 64},
    {EHOSTUNREACH, 65},
    {ENOTEMPTY, 66},
    {EUSERS, 68},
    {EDQUOT, 69},
    {ESTALE, 70},
    {ENOSTR, 72},
    {ETIME, 73},
    {ENOSR, 74},
    {ENOMSG, 75},
    {EBADMSG, 76},
    {EIDRM, 77},
    {EDEADLK, 78},
    {ENOLCK, 79},
    {ENONET, 80},
    {EREMOTE, 81},
    {ENOLINK, 82},
    {EADV, 83},
    {ESRMNT, 84},
    {ECOMM, 85},
    {EPROTO, 86},
    {EMULTIHOP, 87},
    {EDOTDOT, 88},
    {EREMCHG, 89},
    {ENOSYS, 90},
};

// The names of the kinds' own failure codes follow the kinds' table.
static_assert(interfaceKindOfFailureCode(ERR_LPT_INTERFACE)->kind == kLptKind);
// Dereferencing a null row is not a constant expression, so a code that no kind claims stops the
// build here just as a code of the wrong kind does.
static_assert(interfaceKindOfFailureCode(ERR_USB_INTERFACE)->kind == kUsbKind);
static_assert(interfaceKindOfFailureCode(ERR_INTERFACE_LIBRARY)->kind == kInterfaceLibraryKind);
static_assert(interfaceKindOfFailureCode(ERR_ECP_INTERFACE)->kind == kEcpKind);

// Indexed by a row's failureSlot. An empty function means that the kind has no object, and
// interfaceErrorText then uses the row's missingText.
InterfaceTextSource gInterfaceSources[kInterfaceFailureSlots];

// Size must be at least 1: with 0, size - 1 would turn into a huge unsigned number and nothing
// would be cut. With size 6, "Can't open document file!" gives the five characters "Can't" and the
// terminator at buffer[5].
void copyCut(const char* text, char* buffer, std::int32_t size) {
    const std::size_t length = std::min(std::strlen(text), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

}  // namespace

std::uint16_t errorCodeFromErrno(int error) {
    if (error == 0) {
        return 0;
    }
    for (const ErrnoCode& entry : kErrnoCodes) {
        if (entry.error == error) {
            return entry.code;
        }
    }
    return 5;
}

void getErrorText(std::int32_t code, char* buffer, std::int32_t size) {
    if (!buffer || size < 1) {
        return;
    }
    if (code == ERR_NONE) {
        buffer[0] = '\0';
        return;
    }
    if (code == ERR_SYSTEM) {
        std::string text;
        // Dropped characters leave no space behind, so words on either side of a line break join.
        // Bytes from 0x80 up fail one of the two comparisons whether char is signed or not.
        for (const char c : win::lastErrorMessage()) {
            if (c >= 0x20 && c < 0x7f) {  // what isprint keeps in the C locale
                text += c;
            }
        }
        copyCut(text.empty() ? errorTableText(ERR_SYSTEM) : text.c_str(), buffer, size);
        return;
    }
    if (const char* text = errorTableText(code)) {
        copyCut(text, buffer, size);
        return;
    }
    // The longest result, "Error: -2147483648", takes 18 characters and a terminator.
    char number[32];
    std::snprintf(number, sizeof number, "Error: %d", static_cast<int>(code));
    copyCut(number, buffer, size);
}

void setInterfaceTextSource(InterfaceKind kind, InterfaceTextSource source) {
    const InterfaceKindRow* row = interfaceKindRow(kind);
    if (row != nullptr && row->offeredIn(kOwnFailureText)) gInterfaceSources[row->failureSlot] = std::move(source);
}

bool interfaceErrorText(std::int32_t code, char* buffer, std::int32_t size) {
    const InterfaceKindRow* row = interfaceKindOfFailureCode(code);
    if (row == nullptr) {
        return false;
    }
    if (!buffer || size < 1) {
        return true;
    }
    const InterfaceTextSource& source = gInterfaceSources[row->failureSlot];
    if (source) {
        // The interface puts its terminator after the characters it copies, so it gets one less.
        buffer[0] = '\0';
        // A size of 40000 is passed as 32767, the most an int16_t holds, and the terminator at
        // buffer[32767] still lies inside the buffer.
        source(buffer, static_cast<std::int16_t>(std::min<std::int32_t>(size - 1, INT16_MAX)));
        buffer[size - 1] = '\0';
        return true;
    }
    copyCut(row->missingText, buffer, size);
    return true;
}

}  // namespace kolv
