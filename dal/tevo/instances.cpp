// Instance create and remove: instance item commands, raw I2C lines and the ready poll.
#include "dal/tevo/instances.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dal/tevo/compiler_glue.h"
#include "dal/tevo/registers.h"
#include "kolv/host_interface.h"
#include "platform/win/clock.h"

namespace tevo {

namespace {

constexpr std::size_t kTokenLimit = 254;
// The limit applies to the buffer of runRawRead, so a longer line reads just the first 240 bytes.
constexpr std::size_t kReadLimit = 240;  // bytes a raw read line may ask for

// Raw lines: how many write lines of a create or remove sequence are still to come before the
// ready poll. It spans compiles: a sequence may end in the next file.
int gPendingLines = 0;
// The create or remove sequence of raw lines under way.
struct RawSequence {
    bool create = false;
    // Set by the create or remove line and cleared by the first write line after it.
    bool expectModule = false;  // the next write line names module and instance
    std::uint16_t moduleId = 0;
    std::uint8_t instance = 0;
};
// Kept between calls because the poll report needs the module and instance of an earlier line.
RawSequence gRawSequence;
// After a failed raw line: a failed select stops the lines up to the next select, a failed line of
// an instance sequence the rest of that sequence.
bool gSkipUntilSelect = false;
// Write lines still to be dropped. mayWrite takes one off for each line it refuses.
int gSkipSequenceLines = 0;

struct RawLine {
    bool complete = false;
    bool readPart = false;
    // The first token is the address byte of the read part, so the data bytes are one fewer.
    int readTokens = 0;               // tokens of the read part
    std::vector<std::uint8_t> bytes;  // bytes of the write part
};

// Tokens are separated by blanks, tabs and line ends; "<" opens the write part, a second one the
// read part; ">" closes the line; "/", "!" and "#" start a comment.
RawLine parseRawLine(const char* text) {
    RawLine line;
    int part = 0;
    std::string token;
    auto endToken = [&] {
        // Empty tokens never count here, so several blanks in a row do not lengthen a read.
        if (!token.empty()) {
            if (part == 1) line.bytes.push_back(static_cast<std::uint8_t>(std::strtoul(token.c_str(), nullptr, 16)));
            else if (part == 2)
                ++line.readTokens;
        }
        token.clear();
    };
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        if (c == '<') {
            // A token that touches the "<" is discarded, so the last write byte needs a blank
            // before the read part.
            token.clear();
            if (part < 2) ++part;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            endToken();
        } else if (c == '>') {
            endToken();
            line.complete = true;
            break;
        } else if (c == '/' || c == '!' || c == '#') {
            endToken();
            break;
        } else if (token.size() < kTokenLimit) {
            token += c;
        }
    }
    line.readPart = part == 2;
    return line;
}

void logToHost(const char* text1, const char* text2, std::int16_t code) {
    if (gDalHostCallback) gDalHostCallback(text1, text2, nullptr, code);
}

void runRawRead(const RawLine& line) {
    if (line.bytes.empty() || !gDalI2CRead) return;
    std::vector<std::uint8_t> subAddress(line.bytes.begin() + 1, line.bytes.end());
    // winiRunI2CLine calls this only with at least one read token, so the subtraction cannot wrap.
    // Three tokens read two bytes.
    std::vector<std::uint8_t> data(std::min<std::size_t>(static_cast<std::size_t>(line.readTokens - 1), kReadLimit), 0);
    const std::int16_t code = gDalI2CRead(static_cast<std::uint8_t>((line.bytes[0] >> 1) & 0x7F),
                                          static_cast<std::int16_t>(subAddress.size()), subAddress.data(),
                                          static_cast<std::int16_t>(data.size()), data.data());
    // A failed read is reported but stops no later line and leaves the sequence count alone.
    if (code != 0) reportTransferFailure(code, "raw read line");
}

// Whether a write line may go, after an earlier line failed.
bool mayWrite(const RawLine& line, const char* text) {
    // Bytes 0 and 1 are the device address and the sub-address, so the command starts at byte 2.
    const bool select = line.bytes.size() >= 3 && line.bytes[2] == CMD_SELECT;
    const bool instanceCommand = line.bytes.size() >= 4 && line.bytes[2] == CMD_EXTENDED &&
                                 (line.bytes[3] == CMD_CREATE_INSTANCE || line.bytes[3] == CMD_REMOVE_INSTANCE);
    bool skip = false;
    // The sequence comes first: its remaining lines are dropped by count, whatever they contain.
    // As the count changes here, this must run exactly once for each write line.
    if (gSkipSequenceLines > 0) {
        --gSkipSequenceLines;
        skip = true;
    } else if (gSkipUntilSelect) {
        // A select or an instance command does not depend on the failed select, so it ends the
        // skipping and is sent itself.
        if (select || instanceCommand) gSkipUntilSelect = false;
        else
            skip = true;
    }
    if (!skip) return true;
    wini::winiMessage(wini::WINI_ERROR, "I2C line not sent after a failed transfer: %s", text);
    return false;
}

void runRawWrite(const RawLine& line, const char* text) {
    const auto& b = line.bytes;
    if (b.size() < 2) return;
    // Must come before the sequence bookkeeping, so that a dropped line neither moves the count
    // nor is taken for the module line.
    if (!mayWrite(line, text)) return;
    const bool create = b.size() >= 4 && b[2] == CMD_EXTENDED && b[3] == CMD_CREATE_INSTANCE;
    const bool remove = b.size() >= 4 && b[2] == CMD_EXTENDED && b[3] == CMD_REMOVE_INSTANCE;
    if (create || remove) {
        logToHost(create ? "/* create instance: */" : "/* remove instance: */", nullptr, kolv::HCB_LOG_COMMENT);
        // The command line counts itself: a create goes 3, 2, 1 and polls after its third write
        // line, a remove after its second.
        gPendingLines = create ? 3 : 2;
        gRawSequence = RawSequence{create, true, 0, 0};
    } else if (gRawSequence.expectModule && gPendingLines > 0) {
        // Cleared even for a line too short to name a module; module and instance then stay 0.
        gRawSequence.expectModule = false;
        if (b.size() >= 6) {
            // The word has the layout of moduleWord: "<0x80 0x12 0x00 0x01 0x23 0x01>" names
            // module 0x0123, instance 1.
            gRawSequence.moduleId = static_cast<std::uint16_t>(b[3] << 8 | b[4]);
            gRawSequence.instance = b[5];
        }
    }
    // Without a write function the line is still logged and counted, so the log shows the full
    // sequence.
    if (gDalI2CWrite) {
        std::uint8_t subAddress = b[1];
        std::vector<std::uint8_t> data(b.begin() + 2, b.end());
        const std::int16_t code = gDalI2CWrite(static_cast<std::uint8_t>((b[0] >> 1) & 0x7F), 1, &subAddress,
                                               static_cast<std::int16_t>(data.size()), data.data());
        if (code != 0) {
            reportTransferFailure(code, text);
            if (b.size() >= 3 && b[2] == CMD_SELECT) gSkipUntilSelect = true;
            // After a failed create line the count is 3, so two lines are dropped. When the last
            // line of a sequence fails, none are left to drop.
            if (gPendingLines > 0) {
                // The rest of the sequence would land as register writes: drop it, and its poll.
                gSkipSequenceLines = gPendingLines - 1;
                gPendingLines = 0;
            }
            // A failed line leaves before the log call, so the log holds only lines that went
            // through.
            return;
        }
    }
    logToHost(text, "// copied from wini file", kolv::HCB_LOG_LINE);
    if (gPendingLines > 1) {
        --gPendingLines;
    } else if (gPendingLines == 1) {
        logToHost("/* Wait until mcif_stat = 0x01 */", nullptr, kolv::HCB_LOG_COMMENT);
        gPendingLines = 0;
        // The result goes to the message output only; the lines that follow are run whatever the
        // poll finds.
        if (gDalI2CRead && gDalI2CWrite) {
            const ReadyPoll poll = pollReady(gDalI2CRead, gDalI2CWrite, gDalCurrentItem);
            reportInstanceStatus(gRawSequence.create, gRawSequence.moduleId, gRawSequence.instance, poll);
        }
    }
}

struct CommandStep {
    std::uint32_t word;
    std::string comment;  // appended to the step's log line when it succeeds
};

// The instance item's writes: stopped by the first failure, whose code is the result.
std::int16_t runInstanceCommand(I2CTransferFn write, ItemRecord* item, const std::vector<CommandStep>& steps) {
    // The top seven bits of the item's field are the device address: 0x80012301 gives device 0x40,
    // and further down module 0x0123 and instance 1.
    const auto device = static_cast<std::uint8_t>((item->toField >> 25) & 0x7F);
    std::int16_t code = 0;
    {
        // The block limits the guard to the writes and their comments. The closing note is sent
        // after it has ended.
        ItemNameGuard emptyName(item);
        for (const CommandStep& step : steps) {
            code = writeWord(write, device, kInstancePort, step.word);
            // Later words only have a meaning after the earlier ones, so the rest is not sent.
            if (code != 0) break;
            callHost(item, step.comment.c_str(), nullptr, kolv::HCB_APPEND_COMMENT);
        }
    }
    // Ignoring errors changes only the result. The words after a failed one stay unsent, and the
    // note below goes out as for a success.
    if (item->extra2Field & OPT_IGNORE_ERRORS) code = 0;
    // No poll takes place here; the note tells the reader of the log that one has to follow.
    if (code == 0)
        callHost(item, "/* Note: read mcif_status_ready until read value = 0x01 must follow */", nullptr,
                 kolv::HCB_LOG_COMMENT);
    return code;
}

std::string namedComment(const char* withName, const char* without, std::uint16_t moduleId) {
    const char* name = findModuleName(moduleId);
    // The fixed text goes through "%s" and is not itself used as a format.
    return name ? formatComment(withName, name) : formatComment("%s", without);
}

std::uint32_t moduleWord(std::uint16_t moduleId, std::uint8_t instance) {
    // The top byte stays zero: module 0x0123 with instance 1 gives 0x00012301.
    return static_cast<std::uint32_t>(moduleId) << 8 | instance;
}

}  // namespace

std::int16_t createModuleInstance(I2CTransferFn write, ItemRecord* item) {
    if (!item) return kolv::ERR_INVALID_PARAMETER;
    const auto moduleId = static_cast<std::uint16_t>((item->toField >> 8) & 0xFFFF);
    const auto instance = static_cast<std::uint8_t>(item->toField & 0xFF);
    // The three words are the command, the target and the parameter, in the order and number that
    // runRawWrite counts for a create.
    return runInstanceCommand(
        write, item,
        {{WORD_CREATE_INSTANCE, namedComment("  /* Create Instance of %s */", "  /* Create Instance */", moduleId)},
         {moduleWord(moduleId, instance),
          formatComment("  /* module id: 0x%4.4X  instance: 0x%2.2X */", moduleId, instance)},
         {item->fromField, formatComment("  /* parameter: 0x%8.8X */", item->fromField)}});
}

std::int16_t removeModuleInstance(I2CTransferFn write, ItemRecord* item) {
    if (!item) return kolv::ERR_INVALID_PARAMETER;
    const auto moduleId = static_cast<std::uint16_t>((item->toField >> 8) & 0xFFFF);
    const auto instance = static_cast<std::uint8_t>(item->toField & 0xFF);
    // Affects the comment only; the word sent is built the same way for one instance and for all.
    const bool all = moduleId == kAllModules && instance == kAllInstances;
    return runInstanceCommand(
        write, item,
        {{WORD_REMOVE_INSTANCE, namedComment(" /* Remove Instance of %s */", " /* Remove Instance */", moduleId)},
         {moduleWord(moduleId, instance),
          all ? std::string(" /* all Instances */")
              : formatComment(" /* Instance 0x%2.2X of Module: 0x%4.4X */", instance, moduleId)}});
}

std::int16_t winiRunI2CLine(const char* text) {
    // The result is 0 in each case: failures show up as messages and in the skip state, not in the
    // return value.
    if (!text || text[0] != '<') return 0;
    const RawLine line = parseRawLine(text);
    if (!line.complete) return 0;
    // A line with an opened but empty read part does neither a read nor a write.
    if (line.readPart && line.readTokens >= 1) runRawRead(line);
    else if (!line.readPart)
        runRawWrite(line, text);
    return 0;
}

void resetRawLineFailures() {
    // An unfinished sequence stays pending here, since it may go on in the next file.
    // resetRawLines drops that as well.
    gSkipUntilSelect = false;
    gSkipSequenceLines = 0;
}

void resetRawLines() {
    resetRawLineFailures();
    gPendingLines = 0;
    gRawSequence = RawSequence{};
}

ReadyPoll pollReady(I2CTransferFn read, I2CTransferFn write, const ItemRecord* item) {
    ReadyPoll poll;
    // An offline item causes no transfer, and the result keeps its initial values with no attempt
    // counted.
    if (item && (item->accessFlags & kolv::ACC_OFFLINE)) return poll;
    if (!read || !write) {
        poll.code = kolv::ERR_INVALID_PARAMETER;
        return poll;
    }
    for (int attempt = 0; attempt < kReadyPollAttempts; ++attempt) {
        // No pause before the first attempt, so an instance that is ready at once costs no waiting
        // time.
        if (attempt > 0) waitMilliseconds(static_cast<std::int16_t>(kReadyPollPauseMs));
        ++poll.attempts;
        sendTransferCount(2, write);
        std::uint8_t selectSub[3] = {kInstancePort, CMD_SELECT, 0x00};
        std::uint8_t select[2] = {static_cast<std::uint8_t>(kStatusModule & 0xFF), kStatusInstance};
        write(kProcessorDevice, 3, selectSub, 2, select);
        std::uint8_t statusSub[3] = {kStatusDataPort, 0x00, kStatusRegister};
        std::uint8_t status[2] = {0, 0};
        poll.code = read(kProcessorDevice, 3, statusSub, 2, status);
        // A failed read ends the poll at once; only a status that is not ready yet is tried again.
        if (poll.code != 0) return poll;
        poll.status = static_cast<std::uint16_t>(status[0] << 8 | status[1]);
        // Only the low byte decides: 0x0001 ends the poll, 0x0100 does not. The byte may also hold
        // failure bits, which reportInstanceStatus sorts out.
        if (status[1] != 0) return poll;
    }
    poll.timedOut = true;
    // A timeout needs an error code of its own, as the last read succeeded with 0 and
    // pollMcifStatusReady passes on nothing but the code.
    poll.code = kolv::ERR_DAL;
    return poll;
}

std::int16_t pollMcifStatusReady(I2CTransferFn read, I2CTransferFn write, ItemRecord* item) {
    return pollReady(read, write, item).code;
}

void reportInstanceStatus(bool create, std::uint16_t moduleId, std::uint8_t instance, const ReadyPoll& poll) {
    const char* outcome = create ? "created" : "removed";
    // Tested before the code, because a timeout also carries ERR_DAL and would otherwise be
    // reported as a failed transfer.
    if (poll.timedOut) {
        wini::winiMessage(wini::WINI_ERROR, "Timeout while %s module 0x%4.4x, instance %d. Instance was not %s",
                          create ? "create" : "remove", moduleId, instance, outcome);
        return;
    }
    if (poll.code != 0) {
        reportTransferFailure(poll.code, "mcif_status_ready read");
        return;
    }
    // The four tests are independent, so a status with several bits gives several messages. With
    // none of them set nothing is printed.
    if (poll.status & STATUS_INSTANCE_UNAVAILABLE)
        wini::winiMessage(wini::WINI_ERROR, "Module 0x%4.4x, instance %d not available. Instance was not %s", moduleId,
                          instance, outcome);
    if (poll.status & STATUS_MODULE_UNAVAILABLE)
        wini::winiMessage(wini::WINI_ERROR, "Module 0x%4.4x not available. Instance was not %s", moduleId, outcome);
    if (poll.status & STATUS_INSTANCE_NO_MEMORY)
        wini::winiMessage(wini::WINI_ERROR, "Module 0x%4.4x, instance %d not enough memory! Instance was not %s",
                          moduleId, instance, outcome);
    if (poll.status & STATUS_MODULE_NO_MEMORY)
        wini::winiMessage(wini::WINI_ERROR, "Module 0x%4.4x not enough memory! Instance was not %s", moduleId, outcome);
}

}  // namespace tevo
