// The host-service wrappers: null checks, then the call with the block word the service expects.
#include "plugins/plot/frame/services.h"

namespace plotframe {

namespace {

using kolv::APPHostServices;

// Each refusal in the wrappers below returns this one value, so the result alone does not tell a
// caller whether the block, the service entry or an argument was missing.
constexpr std::int16_t kRefused = kolv::APP_INVALID_PARAMETER;

// The service's entry, or null for a null block.
template <typename Fn>
Fn entry(const APPCallBlock* block, Fn APPHostServices::*member) {
    // The block is tested before it is dereferenced, and a null block and an empty entry both come
    // back as null, so one test of fn in a wrapper covers both. Since -> and .* group left to
    // right, this reads the services table first and then the member picked from it. The entry is
    // read afresh on each call, so a host that clears one is respected from the next call on.
    return block ? block->services.*member : nullptr;
}

}  // namespace

// The service takes the whole block, not one word out of it; getRequest is called the same way.
std::int16_t setStatusWord(APPCallBlock* block, std::int16_t value) {
    const auto fn = entry(block, &APPHostServices::setStatusWord);
    if (!fn) return kRefused;
    // A non-null fn proves that block is non-null, because entry returns null for a null block.
    // The wrappers below rely on this when they read block->instance, block->display or
    // block->context without a further test.
    return fn(block, value);
}

// Both checks come before the host is reached, so on a refusal *code keeps whatever the caller had
// in it. Callers must look at the result before they use the code.
std::int16_t getRequest(APPCallBlock* block, std::uint32_t* code) {
    const auto fn = entry(block, &APPHostServices::getRequest);
    if (!fn || !code) return kRefused;
    return fn(block, code);
}

// The memory services take the handle alone. The block is needed just to find the services table,
// and none of its words is passed on.
std::int16_t releaseMemHandle(APPCallBlock* block, Handle memory) {
    const auto fn = entry(block, &APPHostServices::releaseMemHandle);
    if (!fn) return kRefused;
    return fn(memory);
}

// The handle goes in by value and the return is a status, so no replacement handle can come back
// through this call.
std::int16_t resizeMemHandle(APPCallBlock* block, Handle memory, std::uint32_t size) {
    const auto fn = entry(block, &APPHostServices::resizeMemHandle);
    if (!fn) return kRefused;
    return fn(memory, size);
}

// The address of the memory comes back through data, so a null data is refused before the host can
// take a lock that the caller could not use.
std::int16_t lockMemHandle(APPCallBlock* block, Handle memory, void** data) {
    const auto fn = entry(block, &APPHostServices::lockMemHandle);
    if (!fn || !data) return kRefused;
    return fn(memory, data);
}

std::int16_t displayNoOp(APPCallBlock* block, std::uint32_t value) {
    const auto fn = entry(block, &APPHostServices::displayNoOp);
    // The value is a plain 32-bit word, so the null test for this argument is a test for 0:
    // displayNoOp(block, 0) is refused, while 7 reaches the host.
    if (!fn || !value) return kRefused;
    return fn(block->display, value);
}

// Controls belong to the instance, so block->instance leads here and in the other control
// wrappers. Neither the text nor the geometry is checked; the result is the service's own verdict.
std::int16_t createControl(APPCallBlock* block, std::int16_t kind, std::uint32_t id, std::int16_t x, std::int16_t y,
                           std::int16_t width, std::int16_t height, const char* text) {
    const auto fn = entry(block, &APPHostServices::createControl);
    if (!fn) return kRefused;
    return fn(block->instance, kind, id, x, y, width, height, text);
}

std::int16_t enableControl(APPCallBlock* block, std::uint32_t id, std::int16_t enable) {
    const auto fn = entry(block, &APPHostServices::enableControl);
    if (!fn) return kRefused;
    return fn(block->instance, id, enable);
}

std::int16_t setControlValue(APPCallBlock* block, std::uint32_t id, std::int32_t value) {
    const auto fn = entry(block, &APPHostServices::setControlValue);
    if (!fn) return kRefused;
    return fn(block->instance, id, value);
}

// The pointer is handed on as it came, so the caller must supply a real address; the getters for
// settings further down test theirs.
std::int16_t getControlValue(APPCallBlock* block, std::uint32_t id, std::int32_t* value) {
    const auto fn = entry(block, &APPHostServices::getControlValue);
    if (!fn) return kRefused;
    return fn(block->instance, id, value);
}

std::int16_t setControlText(APPCallBlock* block, std::uint32_t id, const char* text) {
    const auto fn = entry(block, &APPHostServices::setControlText);
    if (!fn || !text) return kRefused;
    return fn(block->instance, id, text);
}

// The size is a signed 16-bit number, so a buffer can be described up to 32767 bytes. It is passed
// on unchecked, and the caller must keep it equal to the real size of the buffer.
std::int16_t getControlText(APPCallBlock* block, std::uint32_t id, char* buffer, std::int16_t size) {
    const auto fn = entry(block, &APPHostServices::getControlText);
    if (!fn || !buffer) return kRefused;
    return fn(block->instance, id, buffer, size);
}

// The index goes before the text, as the service expects; a null text is refused here so that the
// host does not see it.
std::int16_t addListItem(APPCallBlock* block, std::uint32_t id, std::uint32_t index, const char* text) {
    const auto fn = entry(block, &APPHostServices::addListItem);
    if (!fn || !text) return kRefused;
    return fn(block->instance, id, index, text);
}

// Both words are passed on whatever they hold. Unlike displayNoOp, a zero here still reaches the
// host.
std::int16_t instanceNoOp1(APPCallBlock* block, std::uint32_t first, std::uint32_t second) {
    const auto fn = entry(block, &APPHostServices::instanceNoOp1);
    if (!fn) return kRefused;
    return fn(block->instance, first, second);
}

std::int16_t getListItemText(APPCallBlock* block, std::uint32_t id, std::uint32_t index, char* buffer,
                             std::int16_t size) {
    const auto fn = entry(block, &APPHostServices::getListItemText);
    if (!fn) return kRefused;
    return fn(block->instance, id, index, buffer, size);
}

std::int16_t instanceNoOp2(APPCallBlock* block, std::uint32_t value) {
    const auto fn = entry(block, &APPHostServices::instanceNoOp2);
    if (!fn) return kRefused;
    return fn(block->instance, value);
}

std::int16_t getEventControl(APPCallBlock* block, std::uint16_t* id) {
    const auto fn = entry(block, &APPHostServices::getEventControl);
    if (!fn || !id) return kRefused;
    return fn(block->instance, id);
}

std::int16_t getControlIdBase(APPCallBlock* block, std::uint16_t* base) {
    const auto fn = entry(block, &APPHostServices::getControlIdBase);
    if (!fn || !base) return kRefused;
    return fn(block->instance, base);
}

// The handle belongs to the instance, so changing block->instance changes whose memory is
// returned. A result of 0 does not promise a usable handle: the service may store the null handle,
// and callers have to test for it.
std::int16_t getMemHandle(APPCallBlock* block, Handle* memory) {
    const auto fn = entry(block, &APPHostServices::getMemHandle);
    if (!fn || !memory) return kRefused;
    return fn(block->instance, memory);
}

// Of the arguments, the destination is checked and the key is not. The same holds for the other
// three getSetting wrappers.
std::int16_t getSettingLong(APPCallBlock* block, const char* key, std::int32_t* value) {
    const auto fn = entry(block, &APPHostServices::getSettingLong);
    if (!fn || !value) return kRefused;
    return fn(block->instance, key, value);
}

std::int16_t getSettingDouble(APPCallBlock* block, const char* key, double* value) {
    const auto fn = entry(block, &APPHostServices::getSettingDouble);
    if (!fn || !value) return kRefused;
    return fn(block->instance, key, value);
}

std::int16_t getSettingBool(APPCallBlock* block, const char* key, std::uint16_t* value) {
    const auto fn = entry(block, &APPHostServices::getSettingBool);
    if (!fn || !value) return kRefused;
    return fn(block->instance, key, value);
}

// The service stores a pointer in *text instead of filling a caller's buffer, so there is no size
// to pass. The wrapper neither copies nor frees what the pointer refers to.
std::int16_t getSettingString(APPCallBlock* block, const char* key, char** text) {
    const auto fn = entry(block, &APPHostServices::getSettingString);
    if (!fn || !text) return kRefused;
    return fn(block->instance, key, text);
}

// Values to be stored are passed by value, so there is no destination to test, and the put
// wrappers check the block and entry alone.
std::int16_t putSettingLong(APPCallBlock* block, const char* key, std::int32_t value) {
    const auto fn = entry(block, &APPHostServices::putSettingLong);
    if (!fn) return kRefused;
    return fn(block->instance, key, value);
}

std::int16_t putSettingDouble(APPCallBlock* block, const char* key, double value) {
    const auto fn = entry(block, &APPHostServices::putSettingDouble);
    if (!fn) return kRefused;
    return fn(block->instance, key, value);
}

std::int16_t putSettingBool(APPCallBlock* block, const char* key, std::uint16_t value) {
    const auto fn = entry(block, &APPHostServices::putSettingBool);
    if (!fn) return kRefused;
    return fn(block->instance, key, value);
}

std::int16_t putSettingString(APPCallBlock* block, const char* key, const char* text) {
    const auto fn = entry(block, &APPHostServices::putSettingString);
    if (!fn) return kRefused;
    return fn(block->instance, key, text);
}

// Drawing needs two words, the display that says which plot and the context to draw into, in that
// order. Both must be set in the block before the call; the wrapper does not test them.
std::int16_t drawPlotFrame(APPCallBlock* block) {
    const auto fn = entry(block, &APPHostServices::drawPlotFrame);
    if (!fn) return kRefused;
    return fn(block->display, block->context);
}

std::int16_t drawPlotPoints(APPCallBlock* block) {
    const auto fn = entry(block, &APPHostServices::drawPlotPoints);
    if (!fn) return kRefused;
    return fn(block->display, block->context);
}

std::int16_t drawLastPlotPoint(APPCallBlock* block) {
    const auto fn = entry(block, &APPHostServices::drawLastPlotPoint);
    if (!fn) return kRefused;
    return fn(block->display, block->context);
}

// The order is the lower corner and then the upper one, x before y in each, not the two x limits
// followed by the two y limits. The five pointers go on unchecked.
std::int16_t getPlotRange(APPCallBlock* block, double* xMin, double* yMin, double* xMax, double* yMax,
                          std::uint16_t* yAxisAutoScale) {
    const auto fn = entry(block, &APPHostServices::getPlotRange);
    if (!fn) return kRefused;
    return fn(block->display, xMin, yMin, xMax, yMax, yAxisAutoScale);
}

// The limits go in the same order as in getPlotRange, but the flag is signed here and unsigned
// there, so passing on a value that was read converts it.
std::int16_t setPlotRange(APPCallBlock* block, double xMin, double yMin, double xMax, double yMax,
                          std::int16_t yAxisAutoScale) {
    const auto fn = entry(block, &APPHostServices::setPlotRange);
    if (!fn) return kRefused;
    return fn(block->display, xMin, yMin, xMax, yMax, yAxisAutoScale);
}

std::int16_t getPlotFlags(APPCallBlock* block, std::uint32_t* flags) {
    const auto fn = entry(block, &APPHostServices::getPlotFlags);
    if (!fn) return kRefused;
    return fn(block->display, flags);
}

// The bits go to the service as given; the wrapper does not read the present flags or merge
// anything into them.
std::int16_t setPlotFlags(APPCallBlock* block, std::uint32_t bits) {
    const auto fn = entry(block, &APPHostServices::setPlotFlags);
    if (!fn) return kRefused;
    return fn(block->display, bits);
}

std::int16_t clearPlotFlags(APPCallBlock* block, std::uint32_t bits) {
    const auto fn = entry(block, &APPHostServices::clearPlotFlags);
    if (!fn) return kRefused;
    return fn(block->display, bits);
}

std::int16_t getPlotPointCount(APPCallBlock* block, std::uint16_t* count) {
    const auto fn = entry(block, &APPHostServices::getPlotPointCount);
    if (!fn) return kRefused;
    return fn(block->display, count);
}

// The count is signed here, while getPlotPointCount reports an unsigned one. A count up to 32767
// survives the trip from one to the other; 40000 would arrive as -25536.
std::int16_t setPlotPointCount(APPCallBlock* block, std::int16_t count) {
    const auto fn = entry(block, &APPHostServices::setPlotPointCount);
    if (!fn) return kRefused;
    return fn(block->display, count);
}

std::int16_t getPlotStyle(APPCallBlock* block, std::uint16_t* symbol, std::uint16_t* lineStyle) {
    const auto fn = entry(block, &APPHostServices::getPlotStyle);
    if (!fn) return kRefused;
    return fn(block->display, symbol, lineStyle);
}

std::int16_t setPlotStyle(APPCallBlock* block, std::int16_t symbol, std::int16_t lineStyle) {
    const auto fn = entry(block, &APPHostServices::setPlotStyle);
    if (!fn) return kRefused;
    return fn(block->display, symbol, lineStyle);
}

std::int16_t getCurrentPoint(APPCallBlock* block, PlotPoint* point) {
    const auto fn = entry(block, &APPHostServices::getCurrentPoint);
    if (!fn) return kRefused;
    return fn(block->display, point);
}

// The caller's own point is passed by a non-const pointer, not a copy, so it must stay valid for
// the whole call.
std::int16_t addPlotPoint(APPCallBlock* block, PlotPoint* point) {
    const auto fn = entry(block, &APPHostServices::addPlotPoint);
    if (!fn) return kRefused;
    return fn(block->display, point);
}

std::int16_t drawSegment(APPCallBlock* block, PlotPoint* from, PlotPoint* to, std::int16_t lineStyle) {
    const auto fn = entry(block, &APPHostServices::drawSegment);
    if (!fn) return kRefused;
    return fn(block->display, block->context, from, to, lineStyle);
}

// The count comes before the array, and nothing here can compare the two; the caller must own at
// least count points.
std::int16_t drawPoints(APPCallBlock* block, std::uint32_t count, PlotPoint* points, std::int16_t lineStyle) {
    const auto fn = entry(block, &APPHostServices::drawPoints);
    if (!fn) return kRefused;
    return fn(block->display, block->context, count, points, lineStyle);
}

std::int16_t drawTextAtPoint(APPCallBlock* block, std::uint32_t color, double x, double y, const char* text) {
    const auto fn = entry(block, &APPHostServices::drawTextAtPoint);
    if (!fn) return kRefused;
    return fn(block->display, block->context, color, x, y, text);
}

std::int16_t findItem(APPCallBlock* block, const char* reference, Handle* item) {
    const auto fn = entry(block, &APPHostServices::findItem);
    if (!fn) return kRefused;
    return fn(block->display, reference, item);
}

// The handle is the one findItem stores for a reference, so that call has to succeed first. Note
// that the index comes last, after the destination.
std::int16_t getItemValue(APPCallBlock* block, Handle item, double* value, std::uint32_t index) {
    const auto fn = entry(block, &APPHostServices::getItemValue);
    if (!fn) return kRefused;
    return fn(block->display, item, value, index);
}

std::int16_t browseItem(APPCallBlock* block, char* buffer, std::int16_t size) {
    const auto fn = entry(block, &APPHostServices::browseItem);
    if (!fn) return kRefused;
    return fn(block->display, buffer, size);
}

// The size is 32 bits wide here, although browseItem and the control text wrappers take 16 bits.
std::int16_t getScriptArgument(APPCallBlock* block, std::uint32_t index, char* buffer, std::uint32_t size) {
    const auto fn = entry(block, &APPHostServices::getScriptArgument);
    if (!fn) return kRefused;
    return fn(block->display, index, buffer, size);
}

std::int16_t setScriptResult(APPCallBlock* block, const char* text) {
    const auto fn = entry(block, &APPHostServices::setScriptResult);
    if (!fn) return kRefused;
    return fn(block->display, text);
}

// This takes the same arguments as drawTextAtPoint with one 16-bit value placed between y and the
// text, so the two argument lists cannot be swapped for each other.
std::int16_t drawSmallTextAtPoint(APPCallBlock* block, std::uint32_t color, double x, double y, std::int16_t value,
                                  const char* text) {
    const auto fn = entry(block, &APPHostServices::drawSmallTextAtPoint);
    if (!fn) return kRefused;
    return fn(block->display, block->context, color, x, y, value, text);
}

}  // namespace plotframe
