// Every error code Kolvane names, in one table: its name, its number and the text the error box
// shows for it (the message table's text of the number; null where the table has none and the box
// shows "Error: <number>"). The codes the data libraries, interface libraries and plug-ins answer
// as well keep their home in kolv/error_codes.h; the table names them beside Kolvane's own.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

#include "kolv/error_codes.h"
#include "kolvane/framework/services/message_table.h"

namespace kolv {

// In ascending order of number, then name. X(name, number) declares a code of Kolvane's own;
// C(name) names a code of the contracts. A number has one name, except the few in
// kSharedErrorCodes below that callers give meanings of their own. The numbers a layer that cannot
// include this file names in its own header are in kErrorCodeRanges. (1006 and 1007 also answer a
// plot plug-in's message: APP_UNKNOWN and APP_NOT_HANDLED of kolv/error_codes.h, no errors.)
#define KOLV_ERROR_CODES(X, C)                                                               \
    C(ERR_NONE)                                                                              \
    C(ERR_END_OF_DATA) /* also an importer that stopped before the end of its data */        \
    C(ERR_INVALID_PARAMETER)                                                                 \
    C(ERR_OUT_OF_MEMORY)                                                                     \
    X(ERR_BAD_NUMBER, 102)     /* an item element's number does not convert */               \
    X(ERR_IO_FAILED, 102)      /* a data library's GetTypes may answer it for success */     \
    X(ERR_NO_CONVERSION, 102)  /* an XML value does not convert */                           \
    X(ERR_WRITE_ALL_BUSY, 102) /* a write-all is collecting */                               \
    C(ERR_DAL_CANCELLED)                                                                     \
    C(ERR_END_OF_FILE)                                                                       \
    C(ERR_USER_CANCELED)                                                                     \
    X(ERR_NO_SUCH_TYPE, 106)                                                                 \
    X(ERR_SYSTEM, 108)       /* its text is the system's message for the failure */          \
    X(ERR_NOT_A_PLUGIN, 110) /* a plot plug-in lacks APPMain or APPGetPluginInfo */          \
    X(ERR_INVALID_INTERFACE, 138)                                                            \
    X(ERR_INVALID_DRIVER, 140) /* a data-library entry is missing at call time */            \
    X(ERR_INTERFACE_TIMEOUT, 145)                                                            \
    X(ERR_INTERFACE_NO_ACK, 146)                                                             \
    X(ERR_INTERFACE_READ, 147)                                                               \
    X(ERR_INVALID_INTERFACE_MODE, 148)                                                       \
    X(ERR_INTERFACE_NOT_OPENED, 150)                                                         \
    X(ERR_MISSING_EXPORT, 214) /* a required data-library export is missing */               \
    X(ERR_SERIAL_MESSAGE_LONG, 243)                                                          \
    X(ERR_SERIAL_MESSAGE_EMPTY, 244)                                                         \
    X(ERR_PICTURE_NOT_LOADED, 339) /* the built-in library's record text says why */         \
    X(ERR_CANT_CREATE_DOCUMENT_WINDOW, 1000)                                                 \
    X(ERR_WINDOW_EXISTS, 1001)                                                               \
    X(ERR_CANT_OPEN_DOCUMENT_FILE, 1002)                                                     \
    X(ERR_CANT_SAVE_DOCUMENT, 1003)                                                          \
    X(ERR_UNKNOWN_FILE_CONTENT, 1006)                                                        \
    X(ERR_FAILED_TO_OPEN_DOCUMENT, 1008)                                                     \
    X(ERR_CANT_CREATE_DOCUMENT, 1010)                                                        \
    X(ERR_CANT_CREATE_WATCH_ITEM, 1023)                                                      \
    X(ERR_LPT_DRIVER_TOO_OLD, 1023) /* the parallel-port driver is older than version 512 */ \
    X(ERR_CLIPBOARD_PUT, 1028)                                                               \
    X(ERR_NO_SUCH_TYPE_NAME, 1031)                                                           \
    X(ERR_NO_DATA_SOURCE, 1032)                                                              \
    X(ERR_NOT_WRITEABLE, 1033)                                                               \
    X(ERR_NO_SUCH_INIT_SET, 1034)                                                            \
    X(ERR_INIT_SET_EXISTS, 1035)                                                             \
    X(ERR_NO_ARRAY_INDEX, 1036)                                                              \
    X(ERR_NO_INIT_PARAMS, 1037)                                                              \
    X(ERR_OUT_OF_RANGE, 1038)                                                                \
    X(ERR_INVALID_DOCUMENT_FORMAT, 1039)                                                     \
    X(ERR_NESTED_READ, 1039) /* a read while another data-library call runs */               \
    X(ERR_EMPTY_FILE, 1043)                                                                  \
    X(ERR_NO_XML_DATA, 1044)                                                                 \
    X(ERR_NO_XML_TEXT, 1045)                                                                 \
    X(ERR_NOT_A_REGULAR_FILE, 1047) /* a device, pipe or socket named as a file to open */   \
    X(ERR_CANT_CONNECT_COMM_PORT, 1050)                                                      \
    C(ERR_LABEL_SLOT_SET)                                                                    \
    X(ERR_CANT_LOAD_INTERFACE_LIBRARY, 1052)                                                 \
    X(ERR_NO_INTERFACE_LIBRARY, 1053)                                                        \
    X(ERR_ECP_NO_VERSION, 1131)  /* the ECP driver gives no version */                       \
    X(ERR_ECP_NOT_PRESENT, 1132) /* the ECP adapter is not there */                          \
    X(ERR_TCL_NO_INTERP, 1200)                                                               \
    X(ERR_TCL_NO_ENTRY, 1201)                                                                \
    X(ERR_TCL_NESTED, 1203)                                                                  \
    X(ERR_TCL_NOT_LOADED, 1205)                                                              \
    X(ERR_LPT_INTERFACE, 1232) /* 1232 to 1235: the text is asked of the interface itself */ \
    X(ERR_USB_INTERFACE, 1233)                                                               \
    C(ERR_INTERFACE_LIBRARY)                                                                 \
    X(ERR_ECP_INTERFACE, 1235)                                                               \
    X(ERR_CLIPBOARD_REFUSED, 1400)                                                           \
    X(ERR_NO_FILE_TO_LAUNCH, 1964)                                                           \
    C(ERR_DAL)                                                                               \
    X(ERR_NO_IMPORTER_FITS, 3201)                                                            \
    X(ERR_NO_IMPORTER_REGISTRY, 3202)                                                        \
    X(ERR_NOT_A_DOCUMENT, 3203) /* the importer's kind is no document */                     \
    C(ERR_BITREG)                                                                            \
    X(ERR_XML_BAD_CHARACTER, 3894)                                                           \
    X(ERR_XML_PUSH_BACK, 3895)

#define KOLV_DECLARE_ERROR_CODE(name, number) inline constexpr ErrorCode name = number;
#define KOLV_CONTRACT_ERROR_CODE(name)
KOLV_ERROR_CODES(KOLV_DECLARE_ERROR_CODE, KOLV_CONTRACT_ERROR_CODE)
#undef KOLV_DECLARE_ERROR_CODE
#undef KOLV_CONTRACT_ERROR_CODE

struct NamedErrorCode {
    std::string_view name;
    ErrorCode number;
    const char* text;
};

#define KOLV_ERROR_CODE_ROW(name, number) {#name, name, errorTableText(name)},
#define KOLV_CONTRACT_ERROR_CODE_ROW(name) {#name, name, errorTableText(name)},
inline constexpr NamedErrorCode kErrorCodes[] = {KOLV_ERROR_CODES(KOLV_ERROR_CODE_ROW, KOLV_CONTRACT_ERROR_CODE_ROW)};
#undef KOLV_ERROR_CODE_ROW
#undef KOLV_CONTRACT_ERROR_CODE_ROW

// The numbers that more than one row names, each for a meaning of its own.
inline constexpr ErrorCode kSharedErrorCodes[] = {
    102,   // "I/O failed": also a number that does not convert, a write-all that is collecting
    103,   // "End of file": also a data library stopped by the user
    1023,  // "Can't create new WatchItem!": also the parallel-port driver too old
    1039,  // "Invalid document format": also a read while another data-library call runs
    1050,  // "Can't connect to the comm port!": also Info's label slot already set
};

// Numbers that a layer which cannot include this table names in its own header: they belong to no row.
struct ErrorCodeRange {
    ErrorCode first;
    ErrorCode last;
    std::string_view owner;  // the header that names them
};

inline constexpr ErrorCodeRange kErrorCodeRanges[] = {
    {5236, 5241, "kolvane/framework/lexkit/lexer.h"},  // the lexer kit's results
};

namespace detail {

constexpr bool errorCodesInOrder() {
    for (std::size_t i = 1; i < std::size(kErrorCodes); ++i) {
        const NamedErrorCode& before = kErrorCodes[i - 1];
        const NamedErrorCode& after = kErrorCodes[i];
        if (before.number > after.number || (before.number == after.number && before.name >= after.name)) return false;
    }
    return true;
}

constexpr bool errorCodeNamesUnique() {
    for (std::size_t i = 0; i < std::size(kErrorCodes); ++i) {
        for (std::size_t j = i + 1; j < std::size(kErrorCodes); ++j) {
            if (kErrorCodes[i].name == kErrorCodes[j].name) return false;
        }
    }
    return true;
}

constexpr bool isSharedErrorCode(ErrorCode number) {
    for (const ErrorCode shared : kSharedErrorCodes) {
        if (shared == number) return true;
    }
    return false;
}

// Two rows have one number only where kSharedErrorCodes says so, and each number it lists is named
// twice at least.
constexpr bool errorCodeNumbersUnique() {
    for (std::size_t i = 1; i < std::size(kErrorCodes); ++i) {
        if (kErrorCodes[i - 1].number == kErrorCodes[i].number && !isSharedErrorCode(kErrorCodes[i].number)) {
            return false;
        }
    }
    for (const ErrorCode shared : kSharedErrorCodes) {
        std::size_t rows = 0;
        for (const NamedErrorCode& code : kErrorCodes) rows += code.number == shared ? 1 : 0;
        if (rows < 2) return false;
    }
    return true;
}

constexpr bool errorCodeRangesApart() {
    for (std::size_t i = 0; i < std::size(kErrorCodeRanges); ++i) {
        const ErrorCodeRange& range = kErrorCodeRanges[i];
        if (range.first > range.last) return false;
        for (const NamedErrorCode& code : kErrorCodes) {
            if (code.number >= range.first && code.number <= range.last) return false;
        }
        for (std::size_t j = i + 1; j < std::size(kErrorCodeRanges); ++j) {
            if (range.first <= kErrorCodeRanges[j].last && kErrorCodeRanges[j].first <= range.last) return false;
        }
    }
    return true;
}

}  // namespace detail

static_assert(detail::errorCodesInOrder(), "error codes go in ascending order of number, then name");
static_assert(detail::errorCodeNamesUnique(), "each error code has one row");
static_assert(detail::errorCodeNumbersUnique(), "a number has one name unless kSharedErrorCodes lists it");
static_assert(detail::errorCodeRangesApart(), "a layer's range holds no row of the table and no other range");

}  // namespace kolv
