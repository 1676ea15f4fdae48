// A test stand-in for Kolvane's DDE service: it joins "~"-chained chunks per conversation as
// Kolvane does, records every request and every complete text, and answers complete texts from a
// script ("Ok.", "Error: ...", silence until released, or hanging up). Runs on a thread of its own.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dde/poll_loop.h"
#include "platform/dde/server.h"

namespace fakekolv {

// What the service does with a complete text.
struct Answer {
    enum class Kind { Reply, Silence, HangUp };
    Kind kind = Kind::Reply;
    std::string reply;  // Reply: the data sent back

    static Answer ok() { return {Kind::Reply, "Ok."}; }
    static Answer text(std::string t) { return {Kind::Reply, std::move(t)}; }
    static Answer silence() { return {Kind::Silence, {}}; }
    static Answer hangUp() { return {Kind::HangUp, {}}; }
};

// One rule of the script: a complete text that contains match gets the answer (with chunk set:
// a request item, before joining). The first rule that matches is used up (unless it repeats);
// texts that match none get "Ok.", chunks that end in "~" "OK.".
struct Rule {
    std::string match;
    Answer answer;
    bool repeat = false;
    bool chunk = false;
};

// The probe a client sends to learn whether this service shows the link document.
inline constexpr const char* kProbeText = "tellObj document $FileTevoDOV";

class FakeKolvaneService : public dde::ServiceHandler {
public:
    // linkDocumentOpen: the probe is answered "Ok." (else with a Tcl error, as a Kolvane that
    // does not show the link document answers it).
    explicit FakeKolvaneService(bool linkDocumentOpen = true);
    ~FakeKolvaneService() override;
    FakeKolvaneService(const FakeKolvaneService&) = delete;
    FakeKolvaneService& operator=(const FakeKolvaneService&) = delete;

    // Listens as <runtime>/kolvane/dde/Kolvane3.<pid> (pid 0: this process) and serves on a
    // thread of its own. Returns 0 or an errno value.
    int start(pid_t pid = 0);
    // Releases a silent answer, stops serving and removes the socket.
    void stop();
    const std::string& path() const { return server_.path(); }

    void addRule(Rule rule);
    // Appends every complete text to the file, line feeds written as "\\n", one line each.
    void setTextLog(std::string path);
    // Ends the silence of the text being held: it then gets answer (none: "Ok.").
    void release(std::optional<Answer> answer = std::nullopt);
    // Waits until a text is held in silence.
    void waitUntilSilent();

    // Every request item as it arrived, and every complete text (chunks joined), in order.
    std::vector<std::string> requests() const;
    std::vector<std::string> texts() const;
    // Complete texts but the probes.
    std::vector<std::string> commands() const;
    int closedConnections() const;

    std::optional<std::string> request(dde::ConnectionId connection, std::string_view item) override;
    void connectionClosed(dde::ConnectionId connection) override;

private:
    // The answer of the first rule that matches; none when no rule does.
    std::optional<Answer> ruleFor(std::string_view text, bool chunk);
    // Holds a silent answer until released, or hangs up; the reply otherwise.
    std::optional<std::string> give(Answer answer, dde::ConnectionId connection, std::unique_lock<std::mutex>& lock);

    bool linkDocumentOpen_;
    dde::PollLoop loop_;
    dde::Server server_;
    std::thread thread_;
    bool quit_ = false;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Rule> rules_;
    std::vector<std::string> requests_;
    std::vector<std::string> texts_;
    std::map<dde::ConnectionId, std::string> collected_;
    int closed_ = 0;
    bool silent_ = false;
    std::optional<Answer> released_;
    std::string textLog_;
};

// Joins one chunk onto a collected text as Kolvane does: the chunk is written over the first "~"
// (at the end when there is none). True when the text is complete (it does not end in "~").
bool joinChunk(std::string& collected, std::string_view chunk);

}  // namespace fakekolv
