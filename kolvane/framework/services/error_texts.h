// The message table of error codes and their texts, the mapping of the system's errno values onto
// it, and the text of a code as the application gives it (AppObject::getErrorText, with the
// interface texts of 1232 to 1235 that KOLVApp::getErrorText adds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>

#include "kolv/error_codes.h"

namespace kolv {

struct ErrorText {
    std::uint16_t code;
    const char* text;
};

// The program's message table, in ascending order of code. 0 to 91 are the run-time library's
// error numbers; 4000 to 4005 are the texts of the documents' save question, no error codes.
inline constexpr ErrorText kErrorTexts[] = {
    {0, "No Error"},
    {1, "Not owner"},
    {2, "No such file or directory"},
    {3, "No such process"},
    {4, "Interrupted system call"},
    {5, "I/O error"},
    {6, "No such device or address"},
    {7, "Arg list too long"},
    {8, "Exec format error"},
    {9, "Bad file number"},
    {10, "No children"},
    {11, "No more processes"},
    {12, "Not enough core"},
    {13, "Permission denied"},
    {14, "Bad address"},
    {15, "Block device required"},
    {16, "Mount device busy"},
    {17, "File exists"},
    {18, "Cross-device link"},
    {19, "No such device"},
    {20, "Not a directory"},
    {21, "Is a directory"},
    {22, "Invalid argument"},
    {23, "File table overflow"},
    {24, "Too many open files"},
    {25, "Not a typewriter"},
    {26, "Text file busy"},
    {27, "File too large"},
    {28, "No space left on device"},
    {29, "Illegal seek"},
    {30, "Read-only file system"},
    {31, "Too many links"},
    {32, "Broken pipe"},
    {33, "Argument too large"},
    {34, "Result too large"},
    {35, "Operation would block"},
    {36, "Operation now in progress"},
    {37, "Operation already in progress"},
    {38, "Socket operation on non-socket"},
    {39, "Destination address required"},
    {40, "Message too long"},
    {41, "Protocol wrong type for socket"},
    {42, "Protocol not available"},
    {43, "Protocol not supported"},
    {44, "Socket type not supported"},
    {45, "Operation not supported on socket"},
    {46, "Protocol family not supported"},
    {47, "Address family not supported by protocol family"},
    {48, "Address already in use"},
    {49, "Can't assign requested address"},
    {50, "Network is down"},
    {51, "Network is unreachable"},
    {52, "Network dropped connection on reset"},
    {53, "Software caused connection abort"},
    {54, "Connection reset by peer"},
    {55, "No buffer space available"},
    {56, "Socket is already connected"},
    {57, "Socket is not connected"},
    {58, "Can't send after socket shutdown"},
    {59, "Too many references: can't splice"},
    {60, "Connection timed out"},
    {61, "Connection refused"},
    {62, "Too many levels of symbolic links"},
    {63, "File name too long"},
    {64, "Host is down"},
    {65, "No route to host"},
    {66, "Directory not empty"},
    {67, "Too many processes"},
    {68, "Too many users"},
    {69, "Disc quota exceeded"},
    {70, "Stale network file handle"},
    {71, "Too many levels of remote in path"},
    {72, "Device is not a stream"},
    {73, "Timer expired"},
    {74, "Out of streams resources"},
    {75, "No message of desired type"},
    {76, "Trying to read unreadable message"},
    {77, "Identifier removed"},
    {78, "Deadlock condition"},
    {79, "No record locks available"},
    {80, "Machine is not on the network"},
    {81, "Object is remote"},
    {82, "The link has been severed"},
    {83, "Advertise error"},
    {84, "srmount error"},
    {85, "Communication error on send"},
    {86, "Protocol error"},
    {87, "Multihop attempted"},
    {88, "Cross mount point (not an error)"},
    {89, "Remote address changed"},
    {90, "Function not implemented"},
    {91, "End of file reached unexpectedly. Part of the file may be missing"},
    {100, "Invalid parameter found"},
    {101, "Out of memory"},
    {102, "I/O failed"},
    {103, "End of file"},
    {104, "User canceled"},
    {105, "Event not handled"},
    {106, "No such type"},
    {107, "Invalid item spec"},
    {108, "Win32 error"},
    {109, "Unix error"},
    {110, "The plugin was not of the requested type"},
    {138, "Invalid I2C Interface!"},
    {139, "Unknown data type!"},
    {140, "DataSource has an invalid driver!"},
    {141, "Wrong data type or range!"},
    {142, "This type is write-only!"},
    {143, "This type is read-only!"},
    {144, "Interface not inited!"},
    {145, "Interface timed out!"},
    {146, "No Acknowlege form Interface!"},
    {147, "Failed to read from the Interface!"},
    {148, "Invalid Interface mode!"},
    {149, "No data was send by the Interface!"},
    {150, "The interface has not been opened!"},
    {151, "Testing the interface failed!"},
    {152, "A Win32 error occured!"},
    {200, "System was out of memory, exececutable file was corrupt, or relocations were invalid"},
    {202, "File was not found"},
    {203, "Path was not found"},
    {205, "Attempt was made to dynamically link to a task, or there was a sharing or network-protection error"},
    {206, "Library required separate data segments for each task"},
    {208, "There was insufficient memory to start the application"},
    {210, "Windows version was incorrect"},
    {211,
     "Executable file was invalid. Either it was not a Windows application or there was an error in the .EXE image"},
    {212, "Application was designed for a different operating system"},
    {213, "Application was designed for MS-DOS 4.0"},
    {214, "Type of executable file was unknown"},
    {215, "Attempt was made to load a real-mode application (for an earlier version of Windows)"},
    {216,
     "Attempt was made to load a second instance of an executable file containing multiple data segments that were not "
     "marked read-only"},
    {219,
     "Attempt was made to load a compressed executable file. The file must be decompressed before it can be loaded"},
    {220, "Dynamic-link library (DLL) file was invalid. One of the DLLs required to run this application was corrupt"},
    {221, "Appliction requires Microsoft Windows 32-bit extensions"},
    {230, "OpenComm Error Base"},
    {231, "The Comm port's device identifier is invalid or unsupported!"},
    {232, "The Comm port is already open by another application!"},
    {233, "The Comm port is not open!"},
    {234, "Can't allocate the queues for the Comm port!"},
    {235, "The default parameters for the Comm port are in error!"},
    {240, "The Comm port hardware is not available (or locked by another device)!"},
    {241, "The specified byte size is invalid!"},
    {242, "The Comm port's baudrate is unsupported!"},
    {243, "The message to the Tesk/COM board is too long!"},
    {244, "Invalid Tesk/COM message (only addresses, no data)"},
    {393, "Can't use 16-bit DALs in Win32 version!"},
    {1000, "Can't create document window!"},
    {1001, "Can't open document window!"},
    {1002, "Can't open document file!"},
    {1003, "Can't save document!"},
    {1004, "Can't close document!"},
    {1005, "Can't read document! (Failed to read 1st chunk)"},
    {1006, "Can't read document! (Unknown file content)"},
    {1007, "Can't read document data!"},
    {1008, "Failed to open document file!"},
    {1010, "Can't create Document!"},
    {1020, "No SCSI interface detected!"},
    {1021, "Can't start the KELC!"},
    {1022, "Can't download the code!"},
    {1023, "Can't create new WatchItem!"},
    {1024, "Can't remove this WatchItem!"},
    {1025, "Select something, then try again!"},
    {1026, "No Tesk interface detected!"},
    {1027, "User canceled the download!"},
    {1028, "Can't put data onto the clipboard!"},
    {1029, "Can't get data from clipboard!"},
    {1030, "Can't create window for watch item!"},
    {1031, "No such type!"},
    {1032, "No data source has been assigned to this item!"},
    {1033, "This item isn't writeable!"},
    {1034, "No such init set!"},
    {1035, "An init set with that name already exists!"},
    {1036, "No array index was given"},
    {1037, "No init params defined for this init set"},
    {1038, "The value is out of range"},
    {1039, "Invalid document format"},
    {1040, "Fail to load a Data Access Library!"},
    {1041, "This is not a Data Access Library!"},
    {1042, "Can't write to this data type!"},
    {1043, "The file to open has length of zero"},
    {1044, "Couldn't get XML data from document"},
    {1045, "Couldn't convert XML data to XML text"},
    {1046, "Couldn't rename the temporary file"},
    {1050, "Can't connect to the comm port!"},
    {1051, "Can't connect to the LPT port!"},
    {1052, "Can't load the Interface DLL!"},
    {1053, "No Interface DLL loaded!"},
    {1054, "I2C bus is not free!"},
    {1055, "Can't identify Operating System"},
    {1100, "Can't open the Win32 LPT driver"},
    {1101, "No initialisation of the driver"},
    {1102, "Timeout while accessing i2c device"},
    {1103, "No acknowlege from i2c device"},
    {1104, "Driver in use by other application"},
    {1111, "Hardware error (no adapter, port shared)"},
    {1112, "LPT number doesn't exist"},
    {1114, "Wrong IOCTRL constants (not supported)"},
    {1115, "Error while 'DeviceIoControl()'"},
    {1116, "VxD file not found"},
    {1117, "Wrong handle"},
    {1118, "VxD Interface not supported"},
    {1119, "Unknown error"},
    {1120, "Failed to select LPT port"},
    {1121, "Failed to set the LPT port delay"},
    {1122, "Failed to set the LPT port timeout"},
    {1200, "Can't create a Tcl interpreter"},
    {1201, "Failed to connect to a Tcl procedure"},
    {1202, "Can't create text field for script window"},
    {1203, "Script calls are to deeply nested"},
    {1204, "No current context defined"},
    {1205, "Can't load the TCL library"},
    {1300, "GPIB system error"},
    {1301, "Function requires GPIB board to be CIC"},
    {1302, "GPIB write function detected no listeners"},
    {1303, "GPIB interface board not addressed correctly"},
    {1304, "Invalid argument to GPIB function call"},
    {1305, "Function requires GPIB board to be SAC"},
    {1306, "GPIB I/O operation aborted"},
    {1307, "Non-existent GPIB interface board"},
    {1308, "Error performing DMA on GPIB"},
    {1310, "I/O operation started before previous operation completed"},
    {1311, "No capability for intended operation"},
    {1312, "File system operation error in GPIB call"},
    {1314, "Command error during GPIB device call"},
    {1315, "GPIB serial poll status byte lost"},
    {1316, "SRQ remains asserted"},
    {1320, "The GPIB return buffer is full."},
    {1321, "GPIB Address or board is locked."},
    {1330, "No GPIB instrument open"},
    {2010, "DAL Error"},
    {4000, "Save"},
    {4001, "Don't Save"},
    {4002, "Cancel"},
    {4003, "quitting"},
    {4004, "closing"},
    {4005, "Save the file '%s' before %s?"},
    {10000, "Can't create application!"},
};

// The table's text of a code; null when the table has none.
constexpr const char* errorTableText(std::int32_t code) {
    std::size_t low = 0;
    std::size_t high = std::size(kErrorTexts);
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (kErrorTexts[middle].code == code) {
            return kErrorTexts[middle].text;
        }
        if (kErrorTexts[middle].code < code) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return nullptr;
}

// The code of the message table for an errno value of this system, whose numbers above 34 differ
// from the table's (ENOTEMPTY is 39 here, "Directory not empty" is 66 there). An errno without an
// entry gives 5 ("I/O error"); 0 gives 0.
std::uint16_t errorCodeFromErrno(int error);

// AppObject::getErrorText: writes the text of a code, at most size - 1 characters and terminated.
// 0 gives the empty text; 108 the system's message for the calling thread's last error with only
// its printable characters ("Win32 error" when there is none); any other code its table text, or
// "Error: %d". Writes nothing for a null buffer or a size below 1.
void getErrorText(std::int32_t code, char* buffer, std::int32_t size);

// The bus interfaces whose last error text stands behind 1232 to 1235.
enum class InterfaceSlot { Lpt, Usb, Dll, Ecp };

// Asks an interface object for its last error text the way Interface::getErrorText answers: it
// copies at most size characters and puts the terminator at buffer[size].
using InterfaceTextSource = std::function<void(char* buffer, std::int16_t size)>;

// Installed by the code that creates the interface object, and removed (an empty source) when the
// object is deleted. Not thread-safe: the bus interfaces live on the GUI thread.
void setInterfaceTextSource(InterfaceSlot slot, InterfaceTextSource source);

// The part KOLVApp::getErrorText adds: for 1232 (parallel port), 1233 (USB adapter), 1234
// (interface library) and 1235 (ECP driver) writes the interface object's text, or "I2C LPT
// interface not instanciated", "I2C BKTB interface not instanciated" or "I2C DLL interface not
// instanciated" (1234, and 1235 too) when that object does not exist, cut to size - 1 characters;
// answers true. Any other code: false, nothing written (the caller goes on to getErrorText). A null
// buffer or a size below 1 writes nothing.
bool interfaceErrorText(std::int32_t code, char* buffer, std::int32_t size);

}  // namespace kolv
