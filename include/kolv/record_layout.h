// Offsets and sizes of every record that crosses into a separately built shared object, pinned
// for the native 64-bit ABI and, in a 32-bit build, for the records' 32-bit layout.
//
// Each row names a field with its 64-bit and its 32-bit offset. The contracts' own source
// (record_layout_probe.cpp) checks the rows with static_assert, so a drifted row stops the build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kolv/data_library.h"
#include "kolv/interface_library.h"
#include "kolv/plot_plugin.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
// Every row carries both offsets, and with 4-byte pointers only the second survives the expansion.
// The row for toLabel in InfoLabels, written (8, 4), is therefore checked as 4, because one 4-byte
// pointer precedes it.
#define KOLV_LAYOUT_PICK(offset64, offset32) (offset32)
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
// With 8-byte pointers the first number counts, and it includes alignment gaps. In APPPluginInfo
// the 4-byte leadWord is followed by 4 bytes of padding, so author sits at 8 instead of 4. The two
// columns thus can't be derived from each other by doubling; work out both when a field is added.
#define KOLV_LAYOUT_PICK(offset64, offset32) (offset64)
#else
#error "records are laid out for 32-bit and 64-bit pointers only"
#endif

// X(record, field, 64-bit offset, 32-bit offset)
#define KOLV_RECORD_FIELDS(X)                \
    X(DataTypeEntry, typeCode, 0, 0)         \
    X(DataTypeEntry, typeName, 4, 4)         \
    X(DataTypeEntry, displayCodes, 68, 68)   \
    X(InfoLabels, fromLabel, 0, 0)           \
    X(InfoLabels, toLabel, 8, 4)             \
    X(InfoLabels, nameLabel, 16, 8)          \
    X(InfoLabels, extra1Label, 24, 12)       \
    X(InfoLabels, extra2Label, 32, 16)       \
    X(InfoLabels, sideLabels[0], 40, 20)     \
    X(InfoLabels, sideLabels[1], 48, 24)     \
    X(InfoLabels, sideLabels[2], 56, 28)     \
    X(InfoLabels, sideTitle, 64, 32)         \
    X(InfoLabels, fieldsTitle, 72, 36)       \
    X(InfoLabels, optionsTitle, 80, 40)      \
    X(InfoLabels, allowRead, 88, 44)         \
    X(InfoLabels, allowWrite, 90, 46)        \
    X(InitSetName, name, 0, 0)               \
    X(InitSetName, next, 8, 4)               \
    X(InitEntry, flags, 0, 0)                \
    X(InitEntry, priority, 2, 2)             \
    X(InitEntry, valueText, 8, 4)            \
    X(InitEntry, initSet, 16, 8)             \
    X(InitEntry, next, 24, 12)               \
    X(ItemLabel, label, 0, 0)                \
    X(ItemLabel, value, 8, 4)                \
    X(DocumentFileSpec, dir, 0, 0)           \
    X(DocumentFileSpec, type, 511, 511)      \
    X(DocumentFileSpec, name, 517, 517)      \
    X(ItemRecord, text, 0, 0)                \
    X(ItemRecord, fromField, 64, 64)         \
    X(ItemRecord, toField, 68, 68)           \
    X(ItemRecord, extra1Field, 72, 72)       \
    X(ItemRecord, extra2Field, 76, 76)       \
    X(ItemRecord, fromFieldText, 80, 80)     \
    X(ItemRecord, sideField, 88, 84)         \
    X(ItemRecord, toFieldText, 96, 88)       \
    X(ItemRecord, extra1FieldText, 104, 92)  \
    X(ItemRecord, extra2FieldText, 112, 96)  \
    X(ItemRecord, reserved1, 120, 100)       \
    X(ItemRecord, valueFormat, 124, 104)     \
    X(ItemRecord, accessFlags, 128, 108)     \
    X(ItemRecord, value, 136, 112)           \
    X(ItemRecord, stamp, 144, 116)           \
    X(ItemRecord, name, 152, 120)            \
    X(ItemRecord, hostCallback, 160, 124)    \
    X(ItemRecord, moduleNameRef, 168, 128)   \
    X(ItemRecord, initSetsRef, 176, 132)     \
    X(ItemRecord, labelCountRef, 184, 136)   \
    X(ItemRecord, labelsRef, 192, 140)       \
    X(ItemRecord, descriptionRef, 200, 144)  \
    X(ItemRecord, minimumRef, 208, 148)      \
    X(ItemRecord, maximumRef, 216, 152)      \
    X(ItemRecord, documentFileRef, 224, 156) \
    X(ItemRecord, reserved2, 232, 160)       \
    X(BatchControlCall, subAddress, 0, 0)    \
    X(BatchControlCall, data, 4, 4)          \
    X(PlotPoint, x, 0, 0)                    \
    X(PlotPoint, y, 8, 8)                    \
    X(PlotPoint, symbol, 16, 16)             \
    X(PlotPoint, padding, 18, 18)            \
    X(PlotPoint, color, 20, 20)              \
    X(APPPluginInfo, leadWord, 0, 0)         \
    X(APPPluginInfo, author, 8, 4)           \
    X(APPPluginInfo, pluginName, 16, 8)      \
    X(APPPluginInfo, description, 24, 12)    \
    X(APPPluginInfo, tailWord, 32, 16)       \
    X(APPCallBlock, word0, 0, 0)             \
    X(APPCallBlock, context, 0, 0)           \
    X(APPCallBlock, word1, 4, 4)             \
    X(APPCallBlock, display, 4, 4)           \
    X(APPCallBlock, word2, 8, 8)             \
    X(APPCallBlock, instance, 8, 8)          \
    X(APPCallBlock, word3, 12, 12)           \
    X(APPCallBlock, request, 12, 12)         \
    X(APPCallBlock, word4, 16, 16)           \
    X(APPCallBlock, status, 16, 16)          \
    X(APPCallBlock, padding, 18, 18)         \
    X(APPCallBlock, services, 24, 20)

// X(record, 64-bit size, 32-bit size)
#define KOLV_RECORD_SIZES(X)      \
    X(DataTypeEntry, 84, 84)      \
    X(InfoLabels, 96, 48)         \
    X(InitSetName, 16, 8)         \
    X(InitEntry, 32, 16)          \
    X(ItemLabel, 16, 8)           \
    X(DocumentFileSpec, 777, 777) \
    X(ItemRecord, 240, 164)       \
    X(BatchControlCall, 8, 8)     \
    X(PlotPoint, 24, 24)          \
    X(APPPluginInfo, 40, 20)      \
    X(APPHostServices, 400, 200)  \
    X(APPCallBlock, 424, 220)

// The host services in table order: S(service, index); entry n sits at services + n pointers,
// which is offset 20 + 4n in a 32-bit build.
#define KOLV_APP_SERVICES(S) \
    S(setStatusWord, 0)      \
    S(getRequest, 1)         \
    S(releaseMemHandle, 2)   \
    S(resizeMemHandle, 3)    \
    S(lockMemHandle, 4)      \
    S(displayNoOp, 5)        \
    S(createControl, 6)      \
    S(enableControl, 7)      \
    S(setControlValue, 8)    \
    S(getControlValue, 9)    \
    S(setControlText, 10)    \
    S(getControlText, 11)    \
    S(addListItem, 12)       \
    S(instanceNoOp1, 13)     \
    S(getListItemText, 14)   \
    S(instanceNoOp2, 15)     \
    S(getEventControl, 16)   \
    S(getControlIdBase, 17)  \
    S(getMemHandle, 18)      \
    S(getSettingLong, 19)    \
    S(getSettingDouble, 20)  \
    S(getSettingBool, 21)    \
    S(getSettingString, 22)  \
    S(putSettingLong, 23)    \
    S(putSettingDouble, 24)  \
    S(putSettingBool, 25)    \
    S(putSettingString, 26)  \
    S(drawPlotFrame, 27)     \
    S(drawPlotPoints, 28)    \
    S(drawLastPlotPoint, 29) \
    S(getPlotRange, 30)      \
    S(setPlotRange, 31)      \
    S(getPlotFlags, 32)      \
    S(setPlotFlags, 33)      \
    S(clearPlotFlags, 34)    \
    S(getPlotPointCount, 35) \
    S(setPlotPointCount, 36) \
    S(getPlotStyle, 37)      \
    S(setPlotStyle, 38)      \
    S(getCurrentPoint, 39)   \
    S(addPlotPoint, 40)      \
    S(drawSegment, 41)       \
    S(drawPoints, 42)        \
    S(drawTextAtPoint, 43)   \
    S(findItem, 44)          \
    S(getItemValue, 45)      \
    S(browseItem, 46)        \
    S(getScriptArgument, 47) \
    S(setScriptResult, 48)   \
    S(drawSmallTextAtPoint, 49)

// Gives a service's distance from the start of APPCallBlock, not from the start of the table. The
// header words and padding take 20 bytes, which 8-byte pointer alignment rounds up to 24. For
// getMemHandle, index 18, that is 20 + 18 * 4 = 92 in a 32-bit build and 24 + 18 * 8 = 168 in a
// 64-bit one. The last index, 49, gives 416 in 64-bit, and one more pointer reaches the block size
// of 424.
#define KOLV_APP_SERVICE_OFFSET(index) (KOLV_LAYOUT_PICK(24, 20) + static_cast<std::size_t>(index) * sizeof(void*))

// Every record is a plain C-compatible byte layout.
#define KOLV_RECORD_TYPES(T) \
    T(DataTypeEntry)         \
    T(InfoLabels)            \
    T(InitSetName)           \
    T(InitEntry)             \
    T(ItemLabel)             \
    T(DocumentFileSpec)      \
    T(ItemRecord)            \
    T(BatchControlCall)      \
    T(PlotPoint)             \
    T(APPPluginInfo)         \
    T(APPHostServices)       \
    T(APPCallBlock)

// Adds the kolv:: qualifier itself, so rows name records bare and the checks work outside the
// namespace. The semicolon belongs to the macro because the list places rows side by side without
// separators. A union member is listed under both of its names: word3 and request each have a row
// at 12, which keeps the two names on the same storage.
#define KOLV_ASSERT_FIELD(record, field, offset64, offset32)                             \
    static_assert(offsetof(kolv::record, field) == KOLV_LAYOUT_PICK(offset64, offset32), \
                  "offset of " #record "::" #field);
// Offsets alone don't show a field appended at the end or a change in tail padding; the total size
// does. In a 64-bit build tailWord of APPPluginInfo ends at byte 36, and the record is rounded up
// to 40 to keep its pointers aligned in an array.
#define KOLV_ASSERT_SIZE(record, size64, size32) \
    static_assert(sizeof(kolv::record) == KOLV_LAYOUT_PICK(size64, size32), "size of " #record);
// Ties each service name to its slot, since a separately built plug-in calls through the position
// and not the name. Swapping two members of APPHostServices leaves the total size unchanged but
// fails here: getPlotStyle, index 37, must be at 320 in 64-bit and 168 in 32-bit. Only positions
// are compared, not parameter lists.
#define KOLV_ASSERT_SERVICE(service, index)                                                         \
    static_assert(offsetof(kolv::APPCallBlock, services.service) == KOLV_APP_SERVICE_OFFSET(index), \
                  "offset of APPCallBlock service " #service);
// Standard layout is what makes offsetof well defined for the checks above, and trivial
// copyability lets a record be copied as raw bytes. A virtual function or a std::string member
// would break these properties and stop the build.
#define KOLV_ASSERT_PLAIN(record)                                                                        \
    static_assert(std::is_standard_layout_v<kolv::record> && std::is_trivially_copyable_v<kolv::record>, \
                  #record " must stay a plain C-compatible record");

// The checks expand here at global scope, in every source that includes this header, and produce
// no code or data. A new record needs rows in the field, size and type lists. A new service needs
// its member, its index row, a higher APP_SERVICE_COUNT and new sizes for both APPHostServices and
// APPCallBlock; the count check expects 50 * 8 = 400 bytes in 64-bit and 50 * 4 = 200 in 32-bit.
// The helper macros must stay defined until these lines, because their names are resolved at
// expansion.
KOLV_RECORD_FIELDS(KOLV_ASSERT_FIELD)
KOLV_RECORD_SIZES(KOLV_ASSERT_SIZE)
KOLV_APP_SERVICES(KOLV_ASSERT_SERVICE)
KOLV_RECORD_TYPES(KOLV_ASSERT_PLAIN)
static_assert(sizeof(kolv::APPHostServices) == kolv::APP_SERVICE_COUNT * sizeof(void*),
              "APPHostServices holds exactly the 50 services");

#undef KOLV_ASSERT_FIELD
#undef KOLV_ASSERT_SIZE
#undef KOLV_ASSERT_SERVICE
#undef KOLV_ASSERT_PLAIN
