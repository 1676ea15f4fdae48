// The XML reader: parse runs over a text or a file, the cut-off rule and probing.
#include "kolvane/framework/xml/xml_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "kolv/error_codes.h"
#include "kolvane/framework/xml/xml_direct_reader.h"
#include "kolvane/framework/xml/xml_parser.h"
#include "platform/ground/no_case.h"

namespace kolv {

namespace {

constexpr std::size_t kProbeLength = 255;

// Runs the parse that open started and turns its outcome into a tree. A parse that failed only
// because the input ended keeps what was read: the document layer opens cut-off files.
template <class Open>
std::uint16_t readWith(Open open, XmlTree* root, XmlReadStatus* status, const XmlTrace& trace) {
    if (root != nullptr) {
        root->reset();
    }
    XmlReadStatus local;
    XmlViewFactory factory;
    std::unique_ptr<XmlParser> parser(new (std::nothrow) XmlParser(&factory));
    if (parser == nullptr) {
        return ERR_OUT_OF_MEMORY;
    }
    parser->setTrace(trace.function, trace.context);
    parser->setTracing(trace.on);
    std::uint16_t result = open(*parser->lexer());
    if (result == 0) {
        result = parser->run();
    }
    const bool unread = parser->currentToken() != nullptr;
    parser->lexer()->close();
    if (result == kKitNoMatch && parser->reachedEnd() && factory.root() != nullptr) {
        result = 0;
    }
    if (result == ERR_END_OF_DATA || result == ERR_END_OF_FILE) {
        result = 0;
    }
    if (result != 0) {
        return result;
    }
    local.unclosedElements = factory.unclosedElements();
    if (unread && factory.lastTopLevel() != nullptr) {
        local.unreadContent = true;
        factory.lastTopLevel()->setIncomplete(true);
    }
    if (status != nullptr) {
        *status = local;
    }
    if (factory.root() == nullptr) {
        return kKitNoMatch;
    }
    if (root != nullptr) {
        root->reset(factory.takeRoot());
    }
    return 0;
}

// A traced read walks the grammar, whose steps are what the trace shows.
bool traced(const XmlTrace& trace) { return trace.on && trace.function != nullptr; }

// The direct reader's tree for a text (cut at its first NUL, where the data ends); false when
// the text needs the grammar.
bool readDirect(std::string_view text, XmlTree* root, XmlReadStatus* status) {
    XmlTree tree = readXmlDirect(text.substr(0, text.find('\0')));
    if (tree == nullptr) {
        return false;
    }
    if (status != nullptr) {
        *status = {};
    }
    if (root != nullptr) {
        *root = std::move(tree);
    }
    return true;
}

// The rest of a file from where it stands, in one piece; false on a read error or when it does
// not fit in memory (the grammar then reads it piece by piece).
bool readRest(std::FILE* file, long start, std::unique_ptr<char[]>* text, std::size_t* length) try {
    struct stat info {};
    std::size_t capacity = 64 * 1024;
    if (::fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > start) {
        capacity = static_cast<std::size_t>(info.st_size - start) + 1;  // one more byte finds the end
    }
    *length = 0;
    *text = std::make_unique_for_overwrite<char[]>(capacity);
    while (true) {
        *length += std::fread(text->get() + *length, 1, capacity - *length, file);
        if (*length < capacity || std::ferror(file) != 0) {
            break;
        }
        auto larger = std::make_unique_for_overwrite<char[]>(capacity * 2);
        std::memcpy(larger.get(), text->get(), *length);
        *text = std::move(larger);
        capacity *= 2;
    }
    return std::ferror(file) == 0;
} catch (const std::bad_alloc&) {
    return false;
}

}  // namespace

std::uint16_t readXmlText(std::string_view text, XmlTree* root, XmlReadStatus* status, const XmlTrace& trace) {
    if (!traced(trace) && readDirect(text, root, status)) {
        return 0;
    }
    return readXmlTextWithGrammar(text, root, status, trace);
}

std::uint16_t readXmlTextWithGrammar(std::string_view text, XmlTree* root, XmlReadStatus* status,
                                     const XmlTrace& trace) {
    return readWith([text](Lexer& lexer) { return lexer.openBuffer(text); }, root, status, trace);
}

std::uint16_t readXmlFile(std::FILE* file, XmlTree* root, XmlReadStatus* status, const XmlTrace& trace) {
    if (file == nullptr) {
        return ERR_INVALID_PARAMETER;
    }
    // A file that can be read again from here is tried directly first; the grammar reads it
    // again from the same place when that does not do.
    const long start = traced(trace) ? -1 : std::ftell(file);
    if (start >= 0) {
        std::unique_ptr<char[]> text;
        std::size_t length = 0;
        if (readRest(file, start, &text, &length) && readDirect({text.get(), length}, root, status)) {
            return 0;
        }
        std::clearerr(file);
        if (std::fseek(file, start, SEEK_SET) != 0) {
            return static_cast<std::uint16_t>(errno != 0 ? errno : EIO);
        }
    }
    return readWith([file](Lexer& lexer) { return lexer.openStream(file); }, root, status, trace);
}

std::int16_t probeXmlText(std::string_view text) {
    text = text.substr(0, std::min(text.find('\0'), kProbeLength));
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) {
        ++at;
    }
    if (text.empty()) {
        return 0;
    }
    const std::string_view start = text.substr(at, 5);
    bool declaration = start.size() == 5;
    for (std::size_t i = 0; declaration && i < 5; ++i) {
        declaration = ground::lowerAscii(start[i]) == "<?xml"[i];
    }
    if (declaration) {
        return 9;
    }
    return at < text.size() && std::isalnum(static_cast<unsigned char>(text[at])) != 0 ? 2 : 1;
}

std::int16_t probeXmlFile(std::FILE* file) {
    if (file == nullptr || std::fseek(file, 0, SEEK_SET) != 0) {
        return 0;
    }
    char head[kProbeLength];
    const std::size_t count = std::fread(head, 1, sizeof head, file);
    const bool failed = std::ferror(file) != 0;
    std::clearerr(file);
    std::fseek(file, 0, SEEK_SET);
    return failed ? 0 : probeXmlText(std::string_view(head, count));
}

}  // namespace kolv
