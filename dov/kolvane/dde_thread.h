// dov's DDE worker: a ring of Tcl text chunks that the GUI thread fills, and a thread that finds
// or starts Kolvane through its owner, connects, and sends the chunks one at a time as
// synchronous requests, handing each reply to the owner.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/dde/client.h"

namespace dov {

// What the worker needs of the Kolvane link; the link is the one real owner, tests bring others.
class DdeThreadOwner {
public:
    virtual ~DdeThreadOwner() = default;
    // Worker thread, once each, before anything is sent.
    virtual void StartKolvane() = 0;
    virtual bool Connect() = 0;
    // A conversation is open: queued chunks can go.
    virtual bool HasConversation() const = 0;
    virtual dde::RequestResult Request(std::string_view text, int timeoutMs) = 0;
    // The reply to the last request (empty when it brought no data), at most 999 bytes.
    virtual void SetReply(std::string_view reply) = 0;
    // The server ended the conversation in the middle of a request.
    virtual void Disconnected() = 0;
    // Worker thread, before each chunk is taken and while the ring is empty: a server that has
    // gone between requests is noticed here, not by the next request. True when it had gone.
    virtual bool Watch() { return false; }
    // A text was cut off after one of its chunks: open the conversation anew, so that the server
    // forgets the part it collected instead of gluing it to the next text.
    virtual void Resync() = 0;
};

struct DdeQueueEntry {
    int32_t timeOut = 0;  // ms, given to the request
    char text[1000] = {};
};

class CDdeThread {
public:
    static constexpr int kRingSize = 5000;
    static constexpr size_t kTextMax = 999;
    // The error codes the worker logs, as the DDE library numbers them.
    static constexpr unsigned kDataAckTimeOut = 0x4002;
    static constexpr unsigned kNotProcessed = 0x4009;
    static constexpr unsigned kNoConversation = 0x400a;
    // The longest the worker idles between two looks at the ring; a chunk queued wakes it at once.
    static constexpr std::chrono::milliseconds kLongestIdle{10};

    explicit CDdeThread(std::chrono::milliseconds longestIdle = kLongestIdle);
    // Stops and joins the worker.
    ~CDdeThread();
    CDdeThread(const CDdeThread&) = delete;
    CDdeThread& operator=(const CDdeThread&) = delete;

    void SetOwner(DdeThreadOwner* owner) { owner_.store(owner); }
    // Starts Run on a thread of its own.
    void Start();
    // Clears the running flag and waits for the worker: it ends after the request in progress,
    // so this takes at most that request's time-out.
    void Stop();

    // GUI thread. Stores one chunk (at most 999 characters kept); a full ring refuses it with a
    // box and false.
    bool Enqueue(std::string_view text, int32_t timeOut);
    // Worker thread: sends every waiting entry while a conversation is open.
    void ProcessQueue();
    // The worker's body: start or find Kolvane, connect, then drain the ring whenever a chunk is
    // queued, and at least every longest idle time.
    int Run();
    // Forgets every waiting entry, and the rest of a text still being queued (midText: the chunk
    // taken last was not its text's last); gives back how many entries there were.
    int DropAll(bool midText = false);
    // Forgets the waiting chunks of the text whose chunk was taken last, up to its last chunk.
    int DropRestOfText();

    // Entries not yet finished; 0 when the last request of a burst has its reply.
    int32_t PendingCount() const { return pending_.load(); }
    // GUI thread: waits (at most ms) until the pending count differs from seen or the worker
    // shows a box; the caller looks again either way.
    void WaitForProgress(int32_t seen, int ms);
    // 1 after a request that met the data-acknowledge time-out or whose server went, 0 after one
    // that brought data.
    int32_t ErrorFlag() const { return error_.load(); }
    bool Running() const { return running_.load(); }
    // The worker waits on one of its boxes.
    bool InBox() const { return inBox_.load(); }
    // How many error boxes the worker has shown and closed.
    int BoxesShown() const { return boxesShown_.load(); }
    int WriteIndex() const;
    int ReadIndex() const;

private:
    static int Next(int index) { return index == kRingSize - 1 ? 0 : index + 1; }
    // From index a back to index b.
    static int Distance(int a, int b) { return a > b ? a - b : a - b + kRingSize; }
    void Box(const char* text);
    // Wakes a GUI thread waiting in WaitForProgress (after the count or the box flag changed).
    void NotifyProgress();

    std::unique_ptr<DdeQueueEntry[]> ring_;
    int writeIndex_ = 0;
    int readIndex_ = 0;
    mutable std::mutex mutex_;  // the indexes, the entries and queued_
    // A chunk was stored (or the worker is told to stop) since the worker last woke.
    bool queued_ = false;
    std::condition_variable wake_;
    const std::chrono::milliseconds longestIdle_;
    std::atomic<int32_t> pending_{0};
    std::atomic<int32_t> error_{0};
    std::atomic<bool> running_{true};
    std::atomic<bool> inBox_{false};
    std::atomic<int> boxesShown_{0};
    std::atomic<DdeThreadOwner*> owner_{nullptr};
    bool midText_ = false;  // worker only: the chunk taken last was not a text's last
    // Under mutex_: a text was broken off before its last chunk was queued; its chunks still to
    // come are dropped as they arrive.
    bool skipToTextEnd_ = false;
    std::mutex progressMutex_;
    std::condition_variable progress_;
    std::thread thread_;
};

}  // namespace dov
