// Kolvane's replies as dov reads them (a watch item's value, whether a document exists), and the
// quoting of values dov sends back: any text, cut to the reply buffer's 999 bytes as the link
// does. A quoted value must unquote to itself and carry no "~"; a value read back must stand
// after the reply's first double quote.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dov/kolvane/kolvane_text.h"

using namespace dov;

namespace {

// What Tcl makes of a quoted value: a backslash takes the next character, "\x7e" is "~".
std::string unquote(std::string_view quoted) {
    std::string out;
    for (size_t i = 0; i < quoted.size(); ++i) {
        if (quoted[i] != '\\' || i + 1 == quoted.size()) {
            out += quoted[i];
            continue;
        }
        if (quoted.substr(i, 4) == "\\x7e") {
            out += '~';
            i += 3;
            continue;
        }
        out += quoted[++i];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string_view reply = text.substr(0, 999);

    if (const auto value = ParseWatchItemReply(reply)) {
        const auto quote = reply.find('"');
        if (quote == std::string_view::npos || quote == 0) std::abort();
        std::string_view number = reply.substr(quote + 1);
        if (!number.empty() && (number[0] == '+' || number[0] == '-')) number.remove_prefix(1);
        if (number.empty() || number[0] < '0' || number[0] > '9') std::abort();
    }
    if (!reply.empty() && reply[0] == 'O' && DocumentExistsFromReply(reply, false)) std::abort();
    if (!DocumentExistsFromReply(reply, true)) std::abort();

    const std::string quoted = QuoteTclValue(text);
    if (quoted.find('~') != std::string::npos || unquote(quoted) != text) std::abort();
    const std::string name = DocumentFileName(text);
    if (name.size() > text.size() || text.substr(text.size() - name.size()) != name) std::abort();
    return 0;
}
