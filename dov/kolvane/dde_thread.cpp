// The DDE worker thread and its ring of queued chunks.
#include "dov/kolvane/dde_thread.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "dov/base/debug_log.h"
#include "platform/mfc/message_box.h"
#include "platform/mfc/types.h"
#include "platform/win/clock.h"

namespace dov {

namespace {

constexpr const char* kFullBox = "Maximum stacked number of DDE Messages exceeded. \nPlease restart the application";
constexpr const char* kLostBox =
    "Lost DDE connection to Kolvane. Commands have been skiped. \nPlease restart the application";

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

CDdeThread::CDdeThread(std::chrono::milliseconds longestIdle)
    : ring_(std::make_unique<DdeQueueEntry[]>(kRingSize)), longestIdle_(longestIdle) {}

CDdeThread::~CDdeThread() { Stop(); }

void CDdeThread::Start() {
    if (thread_.joinable()) return;
    running_ = true;
    thread_ = std::thread([this] { Run(); });
}

void CDdeThread::Stop() {
    running_ = false;
    {
        std::lock_guard lock(mutex_);
        queued_ = true;
    }
    wake_.notify_one();
    NotifyProgress();
    if (thread_.joinable()) thread_.join();
}

int CDdeThread::WriteIndex() const {
    std::lock_guard lock(mutex_);
    return writeIndex_;
}

int CDdeThread::ReadIndex() const {
    std::lock_guard lock(mutex_);
    return readIndex_;
}

void CDdeThread::Box(const char* text) {
    inBox_ = true;
    NotifyProgress();
    mfc::messageBox(text, "KOLV ERROR", mfc::MB_OK);
    ++boxesShown_;
    inBox_ = false;
}

void CDdeThread::NotifyProgress() {
    // Taken and let go, so that a waiter between its check and its wait cannot miss the change.
    { std::lock_guard lock(progressMutex_); }
    progress_.notify_all();
}

void CDdeThread::WaitForProgress(int32_t seen, int ms) {
    std::unique_lock lock(progressMutex_);
    progress_.wait_for(lock, std::chrono::milliseconds(ms),
                       [&] { return pending_.load() != seen || inBox_.load() || !running_.load(); });
}

bool CDdeThread::Enqueue(std::string_view text, int32_t timeOut) {
    {
        std::lock_guard lock(mutex_);
        const int next = Next(writeIndex_);
        if (next != readIndex_) {
            pending_ = Distance(next, readIndex_);
            DdeQueueEntry& entry = ring_[next];
            entry.timeOut = timeOut;
            const size_t n = std::min(text.size(), kTextMax);
            std::memcpy(entry.text, text.data(), n);
            entry.text[n] = '\0';
            writeIndex_ = next;
            queued_ = true;
            wake_.notify_one();
            return true;
        }
    }
    mfc::messageBox(kFullBox, "KOLV ERROR", mfc::MB_OK);
    return false;
}

int CDdeThread::DropAll(bool midText) {
    std::lock_guard lock(mutex_);
    const int dropped = writeIndex_ == readIndex_ ? 0 : Distance(writeIndex_, readIndex_);
    // A text whose last chunk was not among them is still being queued: the rest follows it.
    skipToTextEnd_ = dropped > 0 ? std::string_view(ring_[writeIndex_].text).ends_with('~') : midText;
    readIndex_ = writeIndex_;
    pending_ = 0;
    NotifyProgress();
    return dropped;
}

int CDdeThread::DropRestOfText() {
    std::lock_guard lock(mutex_);
    int dropped = 0;
    // Until its last chunk is seen, what the owner still queues of the text goes too.
    skipToTextEnd_ = true;
    while (readIndex_ != writeIndex_) {
        readIndex_ = Next(readIndex_);
        ++dropped;
        if (!std::string_view(ring_[readIndex_].text).ends_with('~')) {
            skipToTextEnd_ = false;
            break;
        }
    }
    return dropped;
}

void CDdeThread::ProcessQueue() {
    DdeThreadOwner* owner = owner_.load();
    if (!owner) return;
    while (running_) {
        // A server gone since the last request is noticed before the next chunk is taken; a text
        // it had begun is not finished on another.
        if (owner->Watch() && midText_) {
            error_ = 1;
            DebugLog(1, "%d chunks of the text in progress dropped\n", DropRestOfText());
        }
        if (!owner->HasConversation()) return;
        DdeQueueEntry entry;
        bool skip = false;
        {
            std::lock_guard lock(mutex_);
            // Cleared only here, with the ring seen empty under the lock: a chunk stored just now
            // keeps the count above 0.
            if (writeIndex_ == readIndex_) {
                pending_ = 0;
                NotifyProgress();
                return;
            }
            pending_ = Distance(writeIndex_, readIndex_);
            readIndex_ = Next(readIndex_);
            entry = ring_[readIndex_];
            skip = skipToTextEnd_;
            if (skip) skipToTextEnd_ = std::string_view(entry.text).ends_with('~');
        }
        NotifyProgress();
        if (skip) {
            DebugLog(1, "chunk of a text broken off dropped: %.60s\n", entry.text);
            continue;
        }
        midText_ = std::string_view(entry.text).ends_with('~');
        DebugLog(1, "send DDE command: %s\n", entry.text);
        const uint32_t start = win::tickCount();
        const dde::RequestResult result = owner->Request(entry.text, entry.timeOut);
        DebugLog(1, "DDE finished in %d ms: %s\n", static_cast<int>(win::tickCount() - start), entry.text);
        switch (result.status) {
            case dde::RequestResult::Status::Data:
                owner->SetReply(std::string_view(result.value).substr(0, kTextMax));
                error_ = 0;
                break;
            case dde::RequestResult::Status::TimeOut: {
                owner->SetReply({});
                // Everything waiting is skipped before the box, so that a GUI thread waiting
                // for the queue is let go at once; the error flag is set before it wakes.
                error_ = 1;
                const int skipped = DropAll(std::string_view(entry.text).ends_with('~'));
                DebugLog(1, "DDE_ERROR 0x%x\n", kDataAckTimeOut);
                DebugLog(1, "%d queued DDE commands skipped\n", skipped);
                Box(kLostBox);
                const std::string_view sent(entry.text);
                if (!sent.empty() && sent.back() == '~') owner->Resync();
                break;
            }
            case dde::RequestResult::Status::NegativeAck:
                owner->SetReply({});
                DebugLog(1, "DDE_ERROR 0x%x\n", kNotProcessed);
                break;
            case dde::RequestResult::Status::Disconnected: {
                owner->SetReply({});
                // The text went with the server: its caller hears that it was not carried out,
                // and what is left of it never reaches another server as a text of its own.
                error_ = 1;
                const int dropped = midText_ ? DropRestOfText() : 0;
                midText_ = false;
                DebugLog(1, "DDE_ERROR 0x%x\n", kNoConversation);
                if (dropped) DebugLog(1, "%d chunks of the text in progress dropped\n", dropped);
                owner->Disconnected();
                if (!owner->HasConversation()) return;
                break;
            }
        }
    }
}

int CDdeThread::Run() {
    while (running_ && !owner_.load()) sleepMs(30);
    DdeThreadOwner* owner = owner_.load();
    if (!owner) return 0;
    owner->StartKolvane();
    owner->Connect();
    while (running_) {
        ProcessQueue();
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, longestIdle_, [this] { return queued_; });
        queued_ = false;
    }
    return 0;
}

}  // namespace dov
