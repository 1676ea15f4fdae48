// The identifiers of the watch item's properties dialog (window 103) and its pages' controls, which
// are fixed; apart from the dialog so that the table of an item's properties can name them.
#pragma once

namespace kolv::props {

// Names the control numbers shared by the watch item's properties dialog and the table of its
// properties. Rows of that table store some of these numbers, so a row leads from a property to
// the control that edits it. No number occurs twice across the window and its pages, so a control
// is known by its number alone, without its page.
inline constexpr int kDialog = 103;
inline constexpr int kFaceWatchItem = 1031;
inline constexpr int kFaceDisplay = 1032;
inline constexpr int kFaceInitValue = 1033;
inline constexpr int kFacePlugin = 1034;

// Window 103.
inline constexpr int kNotebook = 25;
inline constexpr int kOk = 4;
inline constexpr int kCancel = 5;

// "Watch Item" page.
inline constexpr int kNameLabel = 1;
inline constexpr int kName = 2;
inline constexpr int kNameFile = 3;
inline constexpr int kTypeList = 6;
inline constexpr int kInterfaceList = 9;
// The numbers do not follow the side index: 11 is side 2 and 12 is side 1. Adding an index to
// kSide0 goes wrong, as kSide0 + 1 gives kSide2.
inline constexpr int kSide0 = 10;
inline constexpr int kSide2 = 11;
inline constexpr int kSide1 = 12;
inline constexpr int kSideTitle = 13;
inline constexpr int kFromLabel = 14;
inline constexpr int kToLabel = 15;
inline constexpr int kFrom = 16;
inline constexpr int kTo = 17;
inline constexpr int kFieldsTitle = 18;
inline constexpr int kExtra1Label = 19;
inline constexpr int kExtra2Label = 20;
inline constexpr int kExtra1 = 21;
inline constexpr int kExtra2 = 22;
inline constexpr int kOptionsTitle = 23;
inline constexpr int kReadModeList = 24;
// The run skips 25 here because the window's notebook has that number.
inline constexpr int kUserSpeedLabel = 26;
// The userSpeed row of the property table has control 0 and scope none, so a walk over the rows'
// controls does not come to this one. The same holds for kOwnWindow and the inOwnWindow row.
inline constexpr int kUserSpeed = 27;
inline constexpr int kWriteable = 28;
inline constexpr int kContinueOnError = 29;
inline constexpr int kActive = 30;
inline constexpr int kShowActiveBox = 31;
inline constexpr int kShowName = 32;
inline constexpr int kOwnWindow = 33;
inline constexpr int kShowChildren = 34;
inline constexpr int kControlsAlwaysOn = 36;
inline constexpr int kScriptName = 38;
inline constexpr int kHideInGraphic = 39;
inline constexpr int kLibraryList = 41;
inline constexpr int kTypeText = 42;
inline constexpr int kChooseType = 43;
// Lies far outside the run 1 to 43 of its page, so a test by number range would miss it.
inline constexpr int kHideInList = 139;

// "Display" page.
inline constexpr int kKindList = 45;
inline constexpr int kFormatList = 47;
// The distance from a label to its control varies: 48 to 51 for the columns, 69 to 71 for the
// minimum, 68 to 81 for a label's value. Name both instead of computing one.
inline constexpr int kColumnsLabel = 48;
inline constexpr int kLengthLabel = 49;
inline constexpr int kHeightLabel = 50;
inline constexpr int kColumns = 51;
inline constexpr int kLength = 52;
inline constexpr int kHeight = 53;
inline constexpr int kColorLabel = 54;
inline constexpr int kSecondColorLabel = 55;
inline constexpr int kColor = 56;
inline constexpr int kSecondColor = 57;
inline constexpr int kSizeTitle = 58;
inline constexpr int kColorTitle = 59;
inline constexpr int kLabelList = 60;
inline constexpr int kLabelTextLabel = 61;
inline constexpr int kLabelText = 62;
inline constexpr int kLabelUp = 63;
inline constexpr int kLabelDown = 64;
inline constexpr int kLabelAdd = 65;
inline constexpr int kLabelChange = 66;
inline constexpr int kLabelRemove = 67;
inline constexpr int kLabelValueLabel = 68;
inline constexpr int kMinimumLabel = 69;
inline constexpr int kMaximumLabel = 70;
inline constexpr int kMinimum = 71;
inline constexpr int kMaximum = 72;
inline constexpr int kRangeTitle = 73;
inline constexpr int kBitLabel = 74;
inline constexpr int kLiveScroll = 75;
inline constexpr int kBit = 76;
inline constexpr int kBitTitle = 77;
inline constexpr int kPlotPointsLabel = 78;
inline constexpr int kPlotPoints = 79;
inline constexpr int kLabelValue = 81;
inline constexpr int kShowPlotValue = 82;
inline constexpr int kPlotText = 83;
inline constexpr int kPluginList = 84;

// "Init Value" page.
inline constexpr int kInitSetList = 85;
inline constexpr int kEditInitSets = 87;
inline constexpr int kInitValueLabel = 88;
inline constexpr int kInitValue = 89;
inline constexpr int kHasInitValue = 90;
inline constexpr int kDontUpdate = 91;
inline constexpr int kSendOnInit = 92;
inline constexpr int kPriorityLabel = 94;
inline constexpr int kPriorityList = 95;

}  // namespace kolv::props
