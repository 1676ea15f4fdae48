// dde_client: sends each argument (or each line of standard input) to a local DDE service as one
// Tcl text, cut into pieces of 200 characters that end with "~" while more follow, and prints the
// reply to every piece on a line of its own. For tests and manual checks of Kolvane's service.
//
//   dde_client [--socket PATH] [--service NAME] [--topic NAME] [--timeout MS] [TEXT...]
//
// Without --socket the first server of the service in the service folder is used. Exits 0 when
// every piece got data, 1 when one did not, 2 when no conversation could be opened.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/dde/client.h"

namespace {

constexpr std::size_t kPiece = 200;

int usage() {
    std::fprintf(stderr,
                 "usage: dde_client [--socket PATH] [--service NAME] [--topic NAME] [--timeout MS] [TEXT...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string socket, service = "Kolvane3", topic = "Tcl";
    int timeout = 5000;
    std::vector<std::string> texts;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--socket" && hasValue) socket = argv[++i];
        else if (arg == "--service" && hasValue)
            service = argv[++i];
        else if (arg == "--topic" && hasValue)
            topic = argv[++i];
        else if (arg == "--timeout" && hasValue)
            timeout = std::atoi(argv[++i]);
        else if (arg.rfind("--", 0) == 0)
            return usage();
        else
            texts.push_back(arg);
    }
    if (texts.empty()) {
        for (std::string line; std::getline(std::cin, line);) texts.push_back(line);
    }
    if (socket.empty()) {
        const auto servers = dde::findServers(service);
        if (servers.empty()) {
            std::fprintf(stderr, "dde_client: no server of %s\n", service.c_str());
            return 2;
        }
        socket = servers.front();
    }
    int error = 0;
    auto conversation = dde::Conversation::open(socket, service, topic, timeout, error);
    if (!conversation) {
        std::fprintf(stderr, "dde_client: %s: %s\n", socket.c_str(), std::strerror(error));
        return 2;
    }
    int status = 0;
    for (const std::string& text : texts) {
        const std::size_t pieces = (text.size() + kPiece - 1) / kPiece;
        for (std::size_t i = 0; i < pieces; ++i) {
            std::string piece = text.substr(i * kPiece, kPiece);
            if (i + 1 < pieces) piece += '~';
            const dde::RequestResult r = conversation->request(piece, timeout);
            switch (r.status) {
                case dde::RequestResult::Status::Data: std::printf("%s\n", r.value.c_str()); break;
                case dde::RequestResult::Status::NegativeAck:
                    std::printf("(refused)\n");
                    status = 1;
                    break;
                case dde::RequestResult::Status::TimeOut:
                    std::printf("(time-out)\n");
                    status = 1;
                    break;
                case dde::RequestResult::Status::Disconnected: std::printf("(disconnected)\n"); return 1;
            }
            std::fflush(stdout);
        }
    }
    conversation->terminate(timeout);
    return status;
}
