// Any bytes as an object image (".sveri64") for wokt32lnk's object parser, read block by block
// with scrambling off and on, without a limit and with one. The scrambled words must be the plain
// ones scrambled, and a limit must hold. The parser reads by file name, so the bytes (and the
// harness's own scrambler seed) are handed to it as anonymous files in memory.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/support/memory_file.h"
#include "tools/wokt32lnk/arguments.h"
#include "tools/wokt32lnk/link_error.h"
#include "tools/wokt32lnk/parser.h"
#include "tools/wokt32lnk/secrets.h"

namespace {

constexpr std::uint32_t kSeed = 0x5EED1234;  // the harness's own value

struct Block {
    std::uint32_t start = 0;
    std::uint32_t checksum = 0;
    std::vector<std::uint32_t> words;
};

// Every block of the image as the writer takes them; false when the parser refuses the input.
bool readBlocks(const wokt32lnk::InputSpec& spec, const wokt32lnk::Secrets& secrets, std::vector<Block>& blocks) {
    try {
        wokt32lnk::ParserSveri64 parser(spec, secrets);
        for (;;) {
            Block block;
            block.start = parser.startAddress();
            block.checksum = parser.checksum();
            const std::uint32_t size = parser.size();
            while (!parser.atEndOfData()) block.words.push_back(parser.nextWord());
            if (block.words.empty() || 4 * block.words.size() != size) std::abort();
            blocks.push_back(std::move(block));
            if (parser.isFinished()) return true;
            parser.nextBlock();
        }
    } catch (const wokt32lnk::LinkError&) {
        return false;
    }
}

// The scrambler as the processor's loader undoes it, applied to plain words.
Block scrambled(const Block& plain) {
    Block out = plain;
    std::uint32_t key = kSeed;
    std::uint32_t address = plain.start * 4;
    for (std::uint32_t& w : out.words) {
        const std::uint32_t word = w;
        w = word ^ key;
        key = std::rotl(address ^ __builtin_bswap32(word) ^ key, 1);
        address += 4;
    }
    out.checksum = key;
    return out;
}

const wokt32lnk::Secrets& secrets() {
    static const fuzzsupport::MemoryFile file("scramblerSeed = 0x5eed1234\n", 27);
    static const wokt32lnk::Secrets loaded = wokt32lnk::Secrets::loadFile(file.name());
    return loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzsupport::MemoryFile file(data, size);
    wokt32lnk::InputSpec spec;
    spec.name = file.name();
    spec.scramblingOff = true;
    std::vector<Block> plain;
    if (!readBlocks(spec, secrets(), plain)) return 0;

    spec.scramblingOff = false;
    std::vector<Block> mixed;
    if (!readBlocks(spec, secrets(), mixed) || mixed.size() != plain.size()) std::abort();
    std::uint64_t words = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const Block expected = scrambled(plain[i]);
        if (plain[i].checksum != 0 || mixed[i].start != expected.start || mixed[i].checksum != expected.checksum ||
            mixed[i].words != expected.words)
            std::abort();
        words += plain[i].words.size();
    }

    // A limit keeps the first words, 12 bytes of it going to the start header.
    spec.scramblingOff = true;
    spec.maxBytes = static_cast<std::uint32_t>(12 + 4 * ((words + 1) / 2));
    std::vector<Block> limited;
    if (!readBlocks(spec, secrets(), limited) || limited.empty() || limited.size() > plain.size()) std::abort();
    std::uint64_t kept = 0;
    for (std::size_t i = 0; i < limited.size(); ++i) {
        const std::vector<std::uint32_t>& all = plain[i].words;
        const std::vector<std::uint32_t>& some = limited[i].words;
        kept += some.size();
        if (limited[i].start != plain[i].start || some.size() > all.size() ||
            !std::equal(some.begin(), some.end(), all.begin()) || (i + 1 < limited.size() && some != all))
            std::abort();
    }
    if (4 * kept > spec.maxBytes - 12) std::abort();
    return 0;
}
