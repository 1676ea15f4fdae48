// Error codes that cross between the deliverables (16-bit; 0 is success).
//
// Only the numbers live here: their texts come from Kolvane's message table, or, for 1232 to
// 1235, from the bus interface that failed.
#pragma once

#include <cstdint>

namespace kolv {

using ErrorCode = std::uint16_t;

inline constexpr ErrorCode ERR_NONE = 0;  // "No Error"
// Codes 1 to 91 are the C library's errno values passed on from a failed file operation.
inline constexpr ErrorCode ERR_ERRNO_MAX = 91;
inline constexpr ErrorCode ERR_INVALID_PARAMETER = 100;  // "Invalid parameter found"
inline constexpr ErrorCode ERR_OUT_OF_MEMORY = 101;      // "Out of memory"
inline constexpr ErrorCode ERR_IO_FAILED = 102;          // "I/O failed"; GetTypes may answer it for success
inline constexpr ErrorCode ERR_END_OF_FILE = 103;        // "End of file"
// A data library answers 103 when the user stopped it through the progress window.
inline constexpr ErrorCode ERR_DAL_CANCELLED = ERR_END_OF_FILE;
inline constexpr ErrorCode ERR_USER_CANCELED = 104;  // "User canceled"
inline constexpr ErrorCode ERR_NO_SUCH_TYPE = 106;   // "No such type"
// "Win32 error": its text is the system's message for the failure (dlerror for a library load).
inline constexpr ErrorCode ERR_SYSTEM = 108;
inline constexpr ErrorCode ERR_NOT_A_PLUGIN = 110;    // plot plug-in lacks APPMain or APPGetPluginInfo
inline constexpr ErrorCode ERR_INVALID_DRIVER = 140;  // data library entry missing at call time
inline constexpr ErrorCode ERR_MISSING_EXPORT = 214;  // a required data-library export is missing
// "Invalid document format": also the answer to a read while another data-library call runs.
inline constexpr ErrorCode ERR_INVALID_DOCUMENT_FORMAT = 1039;
inline constexpr ErrorCode ERR_NESTED_READ = ERR_INVALID_DOCUMENT_FORMAT;
// Info found a label slot already set (it still fills the others).
inline constexpr ErrorCode ERR_LABEL_SLOT_SET = 1050;
inline constexpr ErrorCode ERR_CANT_LOAD_INTERFACE_LIBRARY = 1052;  // "Can't load the Interface DLL!"
inline constexpr ErrorCode ERR_NO_INTERFACE_LIBRARY = 1053;         // "No Interface DLL loaded!"
// Interface failures; the text is asked of the interface object itself.
inline constexpr ErrorCode ERR_LPT_INTERFACE = 1232;
inline constexpr ErrorCode ERR_USB_INTERFACE = 1233;
inline constexpr ErrorCode ERR_INTERFACE_LIBRARY = 1234;
inline constexpr ErrorCode ERR_ECP_INTERFACE = 1235;
inline constexpr ErrorCode ERR_DAL = 2010;  // "DAL Error", detail in the record text

// The plot plug-in interface gives two numbers a meaning of its own (they are document-reading
// errors everywhere else).
inline constexpr ErrorCode APP_UNKNOWN = 1006;      // message or control not recognised
inline constexpr ErrorCode APP_NOT_HANDLED = 1007;  // not handled: the host does its default

}  // namespace kolv
