// The traced variables: global Tcl variables whose reads and writes reach the properties of the
// current script context (an item, its document, its window) or the program's state, and the
// globals start-up sets after the data libraries.
#pragma once

#include <string>

namespace kolv {

// The variables that reach a watch item's properties, by the names scripts use for them: the
// item's property table takes its script names from here.
namespace itemvar {
inline constexpr char kWatchType[] = "watchType";
inline constexpr char kWriteable[] = "writeable";
inline constexpr char kControlsAlwaysOn[] = "controlsAlwaysOn";
inline constexpr char kHideInGraphicMode[] = "hideInGraphicMode";
inline constexpr char kShowChildsInWindow[] = "showChildsInWindow";
inline constexpr char kReadMode[] = "readMode";
inline constexpr char kUserSpeed[] = "userSpeed";
inline constexpr char kName[] = "name";
inline constexpr char kInterface[] = "interface";
inline constexpr char kFormat[] = "format";
inline constexpr char kDisplay[] = "display";
inline constexpr char kValue[] = "value";
inline constexpr char kArrayValue[] = "arrayValue";
inline constexpr char kInitValue[] = "initValue";
inline constexpr char kInitPriority[] = "initPriority";
inline constexpr char kErrorMsg[] = "errorMsg";
inline constexpr char kDalFlags[] = "dalFlags";
inline constexpr char kActive[] = "active";
inline constexpr char kSideBtn[] = "sideBtn";
inline constexpr char kFromField[] = "fromField";
inline constexpr char kToField[] = "toField";
inline constexpr char kExtra1Field[] = "extra1Field";
inline constexpr char kExtra2Field[] = "extra2Field";
inline constexpr char kDpyMinimum[] = "dpyMinimum";
inline constexpr char kDpyMaximum[] = "dpyMaximum";
inline constexpr char kDpyColumns[] = "dpyColumns";
inline constexpr char kDpyLength[] = "dpyLength";
inline constexpr char kDpyHeight[] = "dpyHeight";
inline constexpr char kDpyColor[] = "dpyColor";
inline constexpr char kDpySecondColor[] = "dpy2ndColor";
inline constexpr char kDpyBit[] = "dpyBit";
inline constexpr char kDpyPlotPoints[] = "dpyPlotPoints";
inline constexpr char kDpyPlotShowValue[] = "dpyPlotShowValue";
inline constexpr char kDpyLabel[] = "dpyLabel";
inline constexpr char kDpyLabelValue[] = "dpyLabelValue";
inline constexpr char kDpyLock[] = "dpyLock";
inline constexpr char kShowChilds[] = "showChilds";
inline constexpr char kShowName[] = "showName";
inline constexpr char kShowActiveBox[] = "showActiveBox";
inline constexpr char kHelpTopicID[] = "helpTopicID";
inline constexpr char kFreeRect[] = "freeRect";
}  // namespace itemvar

inline constexpr const char* kKolvVersion = "030202";

// Puts the read, write and unset traces on the traced variables. Nothing without an interpreter.
void registerTraces();
// Creates the array variables (initValue, initPriority, dpyLabel, dpyLabelValue, arrayValue),
// sets dalDir to the data libraries' folder (unset for an empty one) and kolvVersion.
void setGlobals(const std::string& libraryFolder);

}  // namespace kolv
