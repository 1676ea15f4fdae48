// The fake Kolvane DDE service: chunk joining, the script of answers and the records.
#include "testing/fake_kolvane_dde/fake_kolvane_service.h"

#include <unistd.h>

#include <fstream>

namespace fakekolv {

// Plays a scripted DDE server for tests. The service thread turns loop_; an item that arrives goes
// to request, which joins it onto the connection's collected text, records it and picks an answer
// through ruleFor and give. The test's thread adds rules, reads the records and ends silences;
// mutex_ guards what both threads share. A test calls waitUntilSilent before release, since a new
// silence discards an earlier release. Joining "ab~" and "cd" gives "abcd", which is complete,
// while "cd~" would leave "abcd~" open for more.
bool joinChunk(std::string& collected, std::string_view chunk) {
    const auto tilde = collected.find('~');
    collected.resize(tilde == std::string::npos ? 0 : tilde);
    collected.append(chunk);
    return collected.empty() || collected.back() != '~';
}

FakeKolvaneService::FakeKolvaneService(bool linkDocumentOpen)
    : linkDocumentOpen_(linkDocumentOpen), server_("Kolvane3", "tcl", *this, loop_) {}

FakeKolvaneService::~FakeKolvaneService() { stop(); }

// Folder and listen errors return before the thread exists, so a failed start leaves nothing to
// join.
int FakeKolvaneService::start(pid_t pid) {
    std::string folder;
    if (const int error = dde::serviceFolder(folder)) return error;
    const int error = server_.startAt(dde::servicePath(folder, "Kolvane3", pid ? pid : getpid()));
    if (error) return error;
    thread_ = std::thread([this] {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (quit_) break;
            }
            loop_.runOnce(50);
        }
    });
    return 0;
}

void FakeKolvaneService::stop() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        // A silent answer keeps the service thread waiting inside give, where it cannot see quit_.
        // Without an answer supplied here the join below would not return.
        if (silent_ && !released_) released_ = Answer::ok();
    }
    changed_.notify_all();
    loop_.wake();
    if (thread_.joinable()) thread_.join();
    server_.stop();
}

void FakeKolvaneService::addRule(Rule rule) {
    std::lock_guard lock(mutex_);
    rules_.push_back(std::move(rule));
}

void FakeKolvaneService::setTextLog(std::string path) {
    std::lock_guard lock(mutex_);
    textLog_ = std::move(path);
}

void FakeKolvaneService::release(std::optional<Answer> answer) {
    {
        std::lock_guard lock(mutex_);
        released_ = answer ? *answer : Answer::ok();
    }
    changed_.notify_all();
}

void FakeKolvaneService::waitUntilSilent() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return silent_; });
}

std::vector<std::string> FakeKolvaneService::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> FakeKolvaneService::texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
}

std::vector<std::string> FakeKolvaneService::commands() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const std::string& t : texts_) {
        if (t != kProbeText) out.push_back(t);
    }
    return out;
}

int FakeKolvaneService::closedConnections() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

// The caller holds mutex_. Rules are tried in the order they were added, and the answer is copied
// out before erase destroys the rule that holds it.
std::optional<Answer> FakeKolvaneService::ruleFor(std::string_view text, bool chunk) {
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
        if (it->chunk != chunk || text.find(it->match) == std::string_view::npos) continue;
        Answer answer = it->answer;
        if (!it->repeat) rules_.erase(it);
        return answer;
    }
    return std::nullopt;
}

std::optional<std::string> FakeKolvaneService::give(Answer answer, dde::ConnectionId connection,
                                                    std::unique_lock<std::mutex>& lock) {
    if (answer.kind == Answer::Kind::Silence) {
        // Held until the test lets go: the client meets its time-out meanwhile.
        silent_ = true;
        released_.reset();
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_.has_value(); });
        silent_ = false;
        answer = *released_;
        released_.reset();
    }
    if (answer.kind == Answer::Kind::HangUp) {
        // connectionClosed takes the same non-recursive mutex, so a drop that reports the close on
        // this thread would deadlock if the lock were still held.
        lock.unlock();
        server_.drop(connection);
        return std::nullopt;
    }
    return answer.reply;
}

std::optional<std::string> FakeKolvaneService::request(dde::ConnectionId connection, std::string_view item) {
    std::unique_lock lock(mutex_);
    requests_.emplace_back(item);
    std::string& collected = collected_[connection];
    const bool complete = joinChunk(collected, item);
    // Chunk rules see the raw item and come first. A complete text they answer is cleared, so it
    // reaches neither texts_ nor the log; an unfinished one stays collected for the next chunk.
    if (auto answer = ruleFor(item, true)) {
        if (complete) collected.clear();
        return give(*answer, connection, lock);
    }
    if (!complete) return std::string("OK.");
    const std::string text = std::move(collected);
    collected_.erase(connection);
    texts_.push_back(text);
    if (!textLog_.empty()) {
        std::ofstream log(textLog_, std::ios::app);
        for (char c : text) {
            if (c == '\n') {
                log << "\\n";
            } else {
                log << c;
            }
        }
        log << '\n';
    }
    // The probe is answered ahead of the text rules, so a rule without chunk neither changes this
    // answer nor is used up by it.
    if (text == kProbeText) {
        return linkDocumentOpen_ ? std::string("Ok.") : std::string("Error: Object \"document\" not found.");
    }
    return give(ruleFor(text, false).value_or(Answer::ok()), connection, lock);
}

void FakeKolvaneService::connectionClosed(dde::ConnectionId connection) {
    std::lock_guard lock(mutex_);
    // A half-joined text goes with its connection, so it cannot run into a later one under the
    // same id.
    collected_.erase(connection);
    ++closed_;
}

}  // namespace fakekolv
