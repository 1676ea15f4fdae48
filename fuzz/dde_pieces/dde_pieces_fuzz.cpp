// Fuzzes the collection of Tcl text pieces that Kolvane's DDE service receives from other
// programs: pieces for several conversations, split at the input's newlines, with conversations
// ending in between. No interpreter is bound, so nothing the text says can run.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kolvane/items/script/dde_service.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kolv::KolvaneDdeHandler handler;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty()) {
        const std::size_t end = input.find('\n');
        std::string_view line = input.substr(0, end);
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
        if (line.empty()) continue;
        // The first byte picks the conversation; 0xff ends it.
        const auto connection = static_cast<dde::ConnectionId>(static_cast<unsigned char>(line[0]) % 4);
        if (static_cast<unsigned char>(line[0]) == 0xff) {
            handler.connectionClosed(connection);
            continue;
        }
        const std::string piece(line.substr(1));
        const auto reply = handler.request(connection, piece);
        if (!reply) std::abort();
        const bool continues = !piece.empty() && piece.back() == '~';
        if (continues && *reply != "OK." && reply->rfind("Error: ", 0) != 0) std::abort();
        // An empty piece after one ending in "~~" leaves a text that still continues.
        if (!continues && reply->rfind("Error", 0) != 0 && !(piece.empty() && *reply == "OK.")) std::abort();
    }
    return 0;
}
