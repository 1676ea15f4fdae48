// Kolvane's DDE service "Kolvane3", topic "tcl": other programs send Tcl text in pieces that end
// with "~" while more follow; a complete text runs in the interpreter and its reply goes back.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/dde/server.h"

namespace kolv {

inline constexpr const char* kDdeServiceName = "Kolvane3";
inline constexpr const char* kDdeTopic = "tcl";
// The collected text of one conversation holds at most this many characters.
inline constexpr std::size_t kDdeTextLimit = 16382;

// Runs a complete text: "Ok.", "Error: <message>." or "Error executing the script"; without an
// interpreter "Error: no Tcl interpreter.". The reply is cut to 16,383 characters.
std::string runDdeRequest(const std::string& text);

// The collection of pieces, one text per conversation.
class KolvaneDdeHandler : public dde::ServiceHandler {
public:
    std::optional<std::string> request(dde::ConnectionId connection, std::string_view item) override;
    void connectionClosed(dde::ConnectionId connection) override {
        collected_.erase(connection);
        dropping_.erase(connection);
    }

private:
    std::map<dde::ConnectionId, std::string> collected_;
    // Conversations whose text was too long: its remaining pieces, up to the last one, go too.
    std::set<dde::ConnectionId> dropping_;
};

// Starts the service on the kit's loop: 0 or an errno value (the program goes on without it).
int startDdeService();
void stopDdeService();
// The socket the service listens on; empty when it does not run.
std::string ddeServicePath();

}  // namespace kolv
