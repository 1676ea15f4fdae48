// The Kolvane link: Tcl texts, chunking, waiting, reading replies, finding, starting and
// connecting to Kolvane.
#include "dov/kolvane/kolvane_link.h"
#include "dov/base/utilities.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "dov/base/app_info.h"
#include "dov/base/debug_log.h"
#include "platform/dde/client.h"
#include "platform/mfc/message_box.h"
#include "platform/mfc/termination.h"
#include "platform/mfc/types.h"
#include "platform/mfc/win_app.h"
#include "platform/win/clock.h"
#include "platform/win/paths.h"
#include "platform/win/settings_store.h"
#include "wini/wini.h"

namespace dov {

namespace {

constexpr const char* kService = "Kolvane3";
constexpr const char* kTopic = "Tcl";
// ProbeServer takes a server for the right one when the answer to this text is data that contains
// "Ok"; anything else makes FindServer try the next server.
constexpr const char* kProbe = "tellObj document $FileTevoDOV";
// In milliseconds, used for opening a conversation, for the probe and for the keep-log request.
constexpr int kProbeTimeOut = 1000;
constexpr const char* kKeepLog = "keepLogWindow";
// How long a started Kolvane may take to serve the link document.
constexpr uint32_t kStartWaitMs = 50000;
// Measured in WaitIdle from the last fall of the pending count, not from the start of the wait, so
// a long queue that keeps moving does not run into it.
constexpr uint32_t kWaitWithoutProgressMs = 60000;
// The same once dov is ending.
constexpr uint32_t kWaitWhileEndingMs = 2000;
constexpr const char* kLostBox =
    "Lost DDE connection to Kolvane. Commands have been skiped. \nPlease restart the application";

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Puts the outer quotes around the escaped value, so that a path or name with spaces stays one Tcl
// word.
std::string quoted(std::string_view value) { return "\"" + QuoteTclValue(value) + "\""; }

// The texts that a new Kolvane is sent again, built as the operations build them.
std::string openText(const std::string& absolute, bool hidden) {
    // The file name goes first and the full path second. The same file name is the key under which
    // OpenDocument keeps the path, so a document opened again by Restore has the name
    // CloseDocument erases.
    return std::string(hidden ? "OpenKolvDocumentHidden " : "OpenKolvDocument ") + quoted(DocumentFileName(absolute)) +
           " " + quoted(absolute);
}

std::string offlineText(bool offline) { return offline ? "set offlineI2C true" : "set offlineI2C false"; }

// The path travels as the name of the item: the item is renamed to the path, its type is switched
// to TEVO_Symbol_File and back to Comment, and then it is renamed again. The order matters, since
// the path must be the name at the moment the type changes.
std::string symbolFileText(const std::string& absolute) {
    return "\t\ttellObj watchItem \"script_dummy\" of document " + quoted(kLinkDocumentName) +
           " \n\t\t\t\tset watchType \"Comment\" \n\t\t\t\tset name " + quoted(absolute) +
           " \n\t\t\t\tset watchType \"TEVO_Symbol_File\" \n\t\t\t\tset watchType \"Comment\" "
           // Setting the name renames the item: it gets its name back, or the next text that
           // tells "script_dummy" (the next folder, a load, an export) would not find it.
           "\n\t\t\t\tset name \"script_dummy\" \n\t\tendTellObj\n";
}

// A test of the start of the reply, not a search within it. The prefix has 7 characters, which is
// why the reason is taken with + 7 or substr(7) elsewhere.
bool isError(const std::string& reply) { return reply.rfind("Error: ", 0) == 0; }

CKolvaneLink* gCurrentLink = nullptr;

}  // namespace

// ---- construction and shutdown ----------------------------------------------------------------

CKolvaneLink* CKolvaneLink::Current() { return gCurrentLink; }

// The base folder is chosen in rising order of precedence: dov's own folder, then a non-empty Dir
// from the settings store, then the environment variable. With the variable set to /opt/kolv/ the
// trailing slash is dropped and the program path becomes /opt/kolv/Kolvane.
CKolvaneLink::CKolvaneLink() : worker_(std::make_unique<CDdeThread>()) {
    gCurrentLink = this;
    wini::winiSetHooks(wini::kWiniDovHooks);
    wini::winiSetOwnerHandlers(nullptr, LogWiniLine);

    // Installed beside dov unless the settings store or the environment say otherwise.
    std::string folder = gAppInfo.programFolder.empty() ? win::programDir() : gAppInfo.programFolder;
    if (auto dir = win::readStringValue(win::Hive::LocalMachine, kKolvaneKey, "Dir", 1024); dir && !dir->empty())
        folder = *dir;
    if (const char* env = std::getenv(kKolvaneDirVariable)) {
        folder = env;
        DebugLog(2, "Kolvane path from ENV variable '%s'. \nPlease remove if this is not intended",
                 kKolvaneDirVariable);
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    programPath_ = folder + "/Kolvane";
    // The link document is taken from dov's own folder whatever Dir or the variable say; those two
    // move the program alone.
    const std::string own = gAppInfo.programFolder.empty() ? win::programDir() : gAppInfo.programFolder;
    linkDocument_ = own + "/" + kLinkDocumentName;

    // The owner and both paths are set before Start, because the worker's thread calls back into
    // this object and LaunchKolvane reads the paths there.
    worker_->SetOwner(this);
    worker_->Start();
}

// The worker is stopped first: the conversation belongs to its thread, and may be ended from here
// once that thread no longer uses it.
CKolvaneLink::~CKolvaneLink() {
    Shutdown();
    if (conversation_) conversation_->terminate(100);
    // A newer link may have taken the pointer over in the meantime; then it stays as it is.
    if (gCurrentLink == this) gCurrentLink = nullptr;
}

void CKolvaneLink::Shutdown() { worker_->Stop(); }

CKolvaneLink::KolvaneEnd CKolvaneLink::EndStartedKolvane() {
    // A Kolvane that FindServer found running leaves started_ false, so it is reported as
    // NotRunning here and gets no signal.
    if (!started_ || !process_.valid() || !process_.isRunning()) return KolvaneEnd::NotRunning;
    const int pid = static_cast<int>(process_.pid());
    DebugLog(1, "ending the Kolvane dov started (process %d)\n", pid);
    ::kill(process_.pid(), SIGTERM);
    if (process_.wait(endTimeoutMs) == win::WaitResult::Exited) {
        DebugLog(1, "Kolvane (process %d) ended with exit code %d\n", pid, process_.exitCode());
        return KolvaneEnd::Ended;
    }
    DebugLog(1, "Kolvane (process %d) did not end within %u ms of SIGTERM: killed\n", pid,
             static_cast<unsigned>(endTimeoutMs));
    process_.terminate();
    // Gives the kill up to 5 seconds to take effect. The result is not looked at: Killed is
    // returned either way.
    process_.wait(5000);
    return KolvaneEnd::Killed;
}

std::string CKolvaneLink::Reply() const {
    // The worker may store the next reply at the same moment, so the caller gets a copy made under
    // the lock.
    std::lock_guard lock(replyMutex_);
    return reply_;
}

// ---- the worker's side --------------------------------------------------------------------------

bool CKolvaneLink::ProbeServer(dde::Conversation& conversation) {
    const uint32_t start = win::tickCount();
    const dde::RequestResult result = conversation.request(kProbe, kProbeTimeOut);
    DebugLog(1, "CheckIfI2C Server 0x%x:  %d ms\n",
             static_cast<unsigned>(std::hash<std::string>{}(conversation.socketPath())),
             static_cast<int>(win::tickCount() - start));
    // "Ok" may stand anywhere in the answer here, while KeepLog and SaveSettings want it at the
    // start.
    return result.status == dde::RequestResult::Status::Data && result.value.find("Ok") != std::string::npos;
}

// On success conversation_ holds the open, probed conversation; on failure it is left as it was.
// The worker is checked before each server, so a shutdown waits for one server's open and probe at
// the most, not for the whole list.
bool CKolvaneLink::FindServer() {
    for (const std::string& path : dde::findServers(kService)) {
        if (!worker_->Running()) return false;
        int error = 0;
        auto conversation = dde::Conversation::open(path, kService, kTopic, kProbeTimeOut, error);
        if (!conversation) continue;
        if (ProbeServer(*conversation)) {
            conversation_ = std::move(conversation);
            return true;
        }
        // A server that failed the probe is let go before the next is tried, so a search leaves no
        // conversations open behind it.
        conversation->terminate(100);
    }
    return false;
}

bool CKolvaneLink::Ending() const { return !worker_->Running() || mfc::terminationRequested(); }

std::string CKolvaneLink::EndedAtStartText() {
    const int code = process_.exitCode();
    char text[80];
    // Codes above 128 are read as 128 plus the signal number: 139 gives signal 11, while 3 is told
    // as exit code 3.
    if (code > 128) std::snprintf(text, sizeof text, "Kolvane was ended by signal %d at its start", code - 128);
    else
        std::snprintf(text, sizeof text, "Kolvane ended at its start (exit code %d)", code);
    return text;
}

// Runs on the worker thread, both for the first start and from Lost. It may take the full start
// wait, and on Serving it leaves conversation_ set, which KeepLog and Restore rely on.
CKolvaneLink::Launch CKolvaneLink::LaunchKolvane() {
    if (FindServer()) {
        DebugLog(1, "KOLV_DEV_DOV_FILE already open\n");
        return Launch::Serving;
    }
    // The error number is kept because Lost turns it into text for the user's notice later; 0
    // means the process was started.
    if ((startError_ = win::Process::start({programPath_, linkDocument_}, process_)) != 0) return Launch::CannotStart;
    started_ = true;
    DebugLog(1, "Kolvane started: <%s> <%s>\n", programPath_.c_str(), linkDocument_.c_str());
    // Ready once it serves the link document; a child that ends gives up at once.
    const uint32_t start = win::tickCount();
    while (worker_->Running() && win::tickCount() - start < kStartWaitMs) {
        // Looked for before the child is checked: a server that passes the probe is accepted even
        // if the process started here has already ended.
        if (FindServer()) return Launch::Serving;
        if (!process_.isRunning()) return Launch::EndedAtStart;
        sleepMs(100);
    }
    // The loop also ends when the worker is stopped, and that must not be told as a Kolvane that
    // failed to serve.
    return worker_->Running() ? Launch::NotServing : Launch::Stopped;
}

// Only logs what went wrong and leaves state_ alone. Whether the link is up or failed is decided
// in Connect, which probes the conversation left here or searches once more.
void CKolvaneLink::StartKolvane() {
    switch (LaunchKolvane()) {
        case Launch::CannotStart:
            DebugLog(3, "Cannot create Kolv process. Check if Kolvane.exe is installed.\n");
            break;
        case Launch::EndedAtStart:
            // A signal that ends dov ends the Kolvane it is starting too (the terminal sends it to
            // both): that is no failure of Kolvane's.
            if (Ending()) DebugLog(1, "%s while dov is ending\n", EndedAtStartText().c_str());
            else
                DebugLog(2, "%s\n", EndedAtStartText().c_str());
            break;
        default: break;
    }
}

bool CKolvaneLink::KeepLog() {
    // Before anything queued: Kolvane keeps its I2C log from here on, so that its log window
    // shows all of dov's session whenever it is first shown.
    const dde::RequestResult kept = conversation_->request(kKeepLog, kProbeTimeOut);
    // Only a lost connection counts as failure. A refusal or a missing answer is logged and the
    // link goes on, since the log is a convenience and not needed for the other texts.
    if (kept.status == dde::RequestResult::Status::Disconnected) return false;
    if (kept.status != dde::RequestResult::Status::Data || kept.value.rfind("Ok", 0) != 0)
        DebugLog(1, "Kolvane does not keep its log: <%s>\n", kept.value.c_str());
    return true;
}

bool CKolvaneLink::Connect() {
    const uint32_t start = win::tickCount();
    // The conversation that LaunchKolvane left open is used again if it still passes the probe;
    // otherwise it is dropped and, after a short pause, the servers are searched anew.
    bool found = conversation_ && conversation_->connected() && ProbeServer(*conversation_);
    if (!found) {
        conversation_.reset();
        sleepMs(100);
        found = FindServer();
    }
    // KeepLog uses the conversation without a check, so it must run only after one was found. If
    // the server goes during it, the connection counts as not found.
    found = found && KeepLog();
    if (found) state_ = kUp;
    else
        // Stopped or signalled while connecting: dov is going, nothing to report.
        Fail(Ending());
    DebugLog(1, "findServer time:  %d ms\n", static_cast<int>(win::tickCount() - start));
    return found;
}

dde::RequestResult CKolvaneLink::Request(std::string_view text, int timeoutMs) {
    // Without a conversation the caller gets a default result instead of a null pointer being
    // used.
    if (!conversation_) return {};
    return conversation_->request(text, timeoutMs);
}

void CKolvaneLink::SetReply(std::string_view reply) {
    std::lock_guard lock(replyMutex_);
    // One byte is left for the terminating zero: of a reply of 1500 characters the first 999 are
    // kept.
    const size_t n = std::min(reply.size(), sizeof reply_ - 1);
    reply.copy(reply_, n);
    reply_[n] = '\0';
}

// Notices a server that closed its end without a request having run into it. Lost does the whole
// restart within this call, so true means that the loss was handled, not that the link is up
// again.
bool CKolvaneLink::Watch() {
    if (!conversation_ || !conversation_->peerClosed()) return false;
    Lost(false);
    return true;
}

void CKolvaneLink::Disconnected() { Lost(true); }

// Runs on the worker thread from finding the loss to the notice, so queued texts are not sent
// meanwhile. Either the link is usable again at the end, with the kept state sent, or Fail has
// been called.
void CKolvaneLink::Lost(bool midRequest) {
    // Taken before the reset, since it is compared below with the socket of the conversation that
    // replaces this one.
    const std::string oldServer = conversation_ ? conversation_->socketPath() : std::string();
    conversation_.reset();
    KolvaneDdeCallback(KolvaneDdeEvent::Disconnect);
    // dov is ending (a signal from the terminal ends Kolvane with it): nothing waits for it.
    if (Ending()) {
        DebugLog(1, "Kolvane has gone while dov is ending: not started again\n");
        Fail(true);
        return;
    }
    if (started_ && process_.valid() && !process_.isRunning())
        DebugLog(1, "the Kolvane dov started ended with exit code %d\n", process_.exitCode());
    DebugLog(1, "Kolvane has gone: finding or starting it again\n");
    std::string why;
    switch (LaunchKolvane()) {
        case Launch::Serving: break;
        case Launch::CannotStart: why = "cannot start " + programPath_ + ": " + std::strerror(startError_); break;
        case Launch::EndedAtStart: why = EndedAtStartText(); break;
        case Launch::NotServing:
            why = "it did not serve " + std::string(kLinkDocumentName) + " within " +
                  std::to_string(kStartWaitMs / 1000) + " seconds";
            break;
        case Launch::Stopped: Fail(true); return;
    }
    int documents = 0;
    // An empty why means success so far, and each step runs only if the one before it succeeded:
    // KeepLog needs the conversation from LaunchKolvane, and Restore must not send to a server
    // that went during KeepLog.
    if (why.empty() && !KeepLog()) why = "it ended again at once";
    if (why.empty()) Restore(documents, why);
    if (!why.empty()) {
        // The link is failed even when dov is ending, so that a waiting GUI thread gets away; only
        // the notice is left out then.
        Fail(true);
        if (Ending()) return;
        DebugLog(1, "Kolvane could not be started again: %s\n", why.c_str());
        Notify(KolvaneNotice::Kind::Failed,
               "Kolvane has ended, and dov could not start it again: " + why +
                   ".\nUntil dov is started again, what needs Kolvane is refused: the instances' documents, "
                   "the equaliser designer, the Log Window and the instances' settings.");
        return;
    }
    // The same Kolvane on a conversation of its own again: nothing of its own was lost.
    if (conversation_->socketPath() == oldServer) {
        DebugLog(1, "DDE conversation with the same Kolvane opened again\n");
        return;
    }
    bool offline = false;
    {
        // SetOffline writes this value on the GUI thread, hence the lock. A mode that was never
        // set counts as online.
        std::lock_guard lock(keptMutex_);
        offline = keptOffline_.value_or(false);
    }
    std::string text = "Kolvane has ended. dov has started it again with its link document and the documents of " +
                       std::to_string(documents) + (documents == 1 ? " instance" : " instances");
    text += offline ? ". dov is offline, so their items could not be read from the processor: the settings the "
                      "Kolvane that ended held are lost."
                    : ", their items read from the processor.";
    if (midRequest) text += "\nWhat Kolvane was doing for dov when it ended may not have been done.";
    DebugLog(1, "%s\n", text.c_str());
    Notify(KolvaneNotice::Kind::Restarted, text);
}

// The texts are built under the lock but sent without it. Each may take up to 60 seconds, and the
// GUI thread would otherwise be held in OpenDocument or SetOffline for that time.
void CKolvaneLink::Restore(int& documents, std::string& failure) {
    std::vector<std::string> texts;
    size_t firstDocument = 0;
    {
        std::lock_guard lock(keptMutex_);
        // The offline mode and the symbol folders go before the documents, so that both are in
        // place when the documents are opened.
        if (keptOffline_) texts.push_back(offlineText(*keptOffline_));
        for (const std::string& folder : keptSymbolFolders_) texts.push_back(symbolFileText(folder));
        // Marks where the documents begin, as only those are counted: with the offline mode set
        // and two symbol folders it is 3, and the texts at 0 to 2 do not add to the number told to
        // the user.
        firstDocument = texts.size();
        for (const auto& [name, path] : keptDocuments_) texts.push_back(openText(path, true));
    }
    documents = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        std::string reply;
        if (!SendNow(texts[i], 60000, &reply)) {
            failure = "it ended again while dov opened its documents";
            return;
        }
        // A refused text is logged and the next one is still sent; only a lost server ends the
        // restoring.
        if (isError(reply)) DebugLog(1, "Kolvane refused <%.80s>: %s\n", texts[i].c_str(), reply.c_str() + 7);
        else if (i >= firstDocument)
            ++documents;
    }
}

// Goes past the worker's queue, so that the new Kolvane gets its state before the commands that
// wait there. The reply handed back is that of the last chunk sent; without data it is empty, and
// the result is still true because the server has not gone.
bool CKolvaneLink::SendNow(const std::string& text, int timeoutMs, std::string* reply) {
    dde::RequestResult result;
    for (const std::string& chunk : ChunkText(text)) {
        DebugLog(1, "send DDE command: %s\n", chunk.c_str());
        result = conversation_ ? conversation_->request(chunk, timeoutMs) : dde::RequestResult{};
        if (result.status == dde::RequestResult::Status::Disconnected) return false;
        // The rest of a text is not sent once one of its chunks got no data.
        if (result.status != dde::RequestResult::Status::Data) break;
    }
    if (reply) *reply = result.status == dde::RequestResult::Status::Data ? result.value : std::string();
    return true;
}

void CKolvaneLink::Notify(KolvaneNotice::Kind kind, const std::string& text) {
    std::function<void(const KolvaneNotice&)> handler;
    {
        std::lock_guard lock(keptMutex_);
        // The handler is copied and then called without the lock, so it may itself call functions
        // that take keptMutex_, which is not recursive.
        handler = notice_;
    }
    if (handler) handler(KolvaneNotice{kind, text});
}

void CKolvaneLink::SetNoticeHandler(std::function<void(const KolvaneNotice&)> handler) {
    std::lock_guard lock(keptMutex_);
    notice_ = std::move(handler);
}

void CKolvaneLink::KeepDocumentsIn(const std::string& folder) {
    std::lock_guard lock(keptMutex_);
    // Made absolute and freed of trailing slashes, because OpenDocument compares against this
    // folder plus one slash. Documents opened before this is set are not kept.
    keptFolder_ = AbsolutePath(folder);
    while (keptFolder_.size() > 1 && keptFolder_.back() == '/') keptFolder_.pop_back();
}

void CKolvaneLink::Resync() {
    if (!conversation_) return;
    // The path must be read before the conversation is dropped. The new one goes to the same
    // server, with no search for another and no probe.
    const std::string path = conversation_->socketPath();
    conversation_.reset();
    int error = 0;
    conversation_ = dde::Conversation::open(path, kService, kTopic, 5000, error);
    if (conversation_) {
        DebugLog(1, "DDE conversation opened anew after a cut-off text\n");
        return;
    }
    // Without a conversation nothing could be sent again: the link counts as failed.
    Fail();
}

void CKolvaneLink::Fail(bool quiet) {
    // quiet changes only the level of this line; the state and the queue are treated the same in
    // both cases.
    DebugLog(quiet ? 1 : 3, "Cannot open file <%s>\n", kLinkDocumentName);
    // Failed first, so that the GUI thread queues nothing more that would wait for ever.
    state_ = kFailed;
    const int dropped = worker_->DropAll();
    if (dropped) DebugLog(1, "Kolvane link failed: %d queued DDE commands dropped\n", dropped);
}

int KolvaneDdeCallback(KolvaneDdeEvent event) {
    switch (event) {
        case KolvaneDdeEvent::AdviseData: return 0x8000;  // acknowledged
        case KolvaneDdeEvent::Disconnect: DebugLog(1, " DDE DISCONNECT\n"); return 0;
        case KolvaneDdeEvent::Other: return 0;
    }
    return 0;
}

// ---- queue and wait -----------------------------------------------------------------------------

void CKolvaneLink::QueueCommand(std::string_view text, int32_t timeOut) {
    // An empty text would give Kolvane nothing to do, so it is dropped without a log line.
    if (text.empty()) return;
    if (state_ == kFailed) {
        DebugLog(1, "no link to Kolvane, not sent: %.60s\n", std::string(text).c_str());
        return;
    }
    // The time-out goes with each chunk, not with the text as a whole: at 200 characters a chunk,
    // a text of 450 becomes three queue entries that each carry the full timeOut.
    for (const std::string& chunk : ChunkText(text)) worker_->Enqueue(chunk, timeOut);
}

// Callers read Reply after this returns, and should look at the result first: nonzero means that
// the reply need not belong to their text.
int CKolvaneLink::WaitIdle() {
    if (state_ == kFailed) return 1;
    const uint32_t start = win::tickCount();
    uint32_t lastProgress = start;
    int32_t lastCount = worker_->PendingCount();
    bool timedOut = false;
    for (int32_t count; (count = worker_->PendingCount()) != 0;) {
        // A failed link or a box the worker waits on will not let the count fall.
        if (state_ == kFailed || worker_->InBox()) break;
        // Progress means falling below the lowest count seen so far. Counts of 3, 5 and 4 leave
        // the clock running, and a 2 restarts it.
        if (count < lastCount) {
            lastCount = count;
            lastProgress = win::tickCount();
        }
        // While dov is ending a Kolvane that does not answer is not waited for long, nor reported.
        const bool ending = mfc::terminationRequested();
        // The limit is chosen anew in each round: if dov starts ending after 10 seconds without
        // progress, the shorter limit is already passed and the wait stops at once, without the
        // box.
        if (win::tickCount() - lastProgress > (ending ? kWaitWhileEndingMs : kWaitWithoutProgressMs)) {
            timedOut = !ending;
            break;
        }
        worker_->WaitForProgress(count, 20);
        // A long command waits here: its windows show what they hold meanwhile, input waits.
        mfc::keepWindowsPainted();
    }
    DebugLog(1, "DDE MAIN THREAD WAIT_TIME %d ms\n", static_cast<int>(win::tickCount() - start));
    if (timedOut) mfc::messageBox(kLostBox, "KOLV ERROR", mfc::MB_OK);
    // The state is read again because the worker may have failed the link during the wait.
    return state_ == kFailed ? 1 : worker_->ErrorFlag();
}

// ---- the operations -----------------------------------------------------------------------------

bool CKolvaneLink::DocumentExists(const std::string& name) {
    // Without a Kolvane there is no document: what would go through one goes without it.
    if (state_ == kFailed) return false;
    // The answer comes back as an error on purpose: if the document exists, the text addresses an
    // object that does not, and the error shows it. If there is no such document the text does
    // nothing.
    QueueCommand("if {[existsObj document " + quoted(name) + "] } {\n\ttellObj \"dummy_Object_no_exist\" \n}" +
                     std::string(34, ' ') + "\n",
                 10000);
    const int error = WaitIdle();
    return DocumentExistsFromReply(Reply(), error != 0);
}

void CKolvaneLink::OpenDocument(const std::string& path, bool hidden) {
    const std::string absolute = AbsolutePath(path);
    {
        std::lock_guard lock(keptMutex_);
        // The slash keeps sibling folders apart: with /a/inst kept, /a/inst/x.kolv matches and
        // /a/inst2/x.kolv does not. The entry is made before the text is queued, so a Kolvane lost
        // while opening is still given the document. The lock ends before the wait, because
        // Restore needs it on the worker thread.
        if (!keptFolder_.empty() && absolute.rfind(keptFolder_ + "/", 0) == 0)
            keptDocuments_[DocumentFileName(absolute)] = absolute;
    }
    QueueCommand(openText(absolute, hidden), 60000);
    WaitIdle();
}

void CKolvaneLink::CloseDocument(const std::string& name) {
    {
        std::lock_guard lock(keptMutex_);
        // Erased before the close is sent, so that a Kolvane started in between is not given the
        // document again. The name has to be the file name, the key OpenDocument used.
        keptDocuments_.erase(name);
    }
    QueueCommand("tellObj document " + quoted(name) + " \n closeDocument \n endTellObj \n", 60000);
    WaitIdle();
}

bool CKolvaneLink::SaveSettings(const std::string* file, const std::string& options, const std::string* scope,
                                std::string* failure) {
    auto failed = [&](const std::string& reason) {
        if (failure) *failure = reason;
        return false;
    };
    if (state_ == kFailed) return failed("there is no link to Kolvane");
    const std::string absolute = file ? AbsolutePath(*file) : std::string();
    // The quote opened here is closed by the first turn of the loop, and each turn leaves its own
    // open for the next. Without file and scope, and with options "all", the text is:
    // saveSettingsDov "kolv_tevo_dov.kolv" " " "all" " ". A missing value is sent as one space, so
    // the others keep their positions.
    std::string text = "saveSettingsDov \"" + QuoteTclValue(kLinkDocumentName);
    for (const std::string* value : {file ? &absolute : nullptr, &options, scope})
        text += "\" \"" + (value ? QuoteTclValue(*value) : " ");
    text += "\"";
    // For a file only this text's own answer counts: what was queued before has answered, and the
    // reply is emptied, so that a text that never reached Kolvane cannot pass for exported.
    if (file) {
        // The wait must come before the emptying, or the answer to an earlier text could be stored
        // after it and be read as this one's.
        WaitIdle();
        SetReply({});
    }
    QueueCommand(text, 60000);
    if (WaitIdle() != 0) return failed("Kolvane did not answer");
    // The link document answers "Ok." once the settings are written; a failed export is an error
    // of the text, and no answer at all is a Kolvane that has gone.
    const std::string reply = Reply();
    if (reply.rfind("Ok", 0) == 0) return true;
    if (reply.rfind("Error: ", 0) == 0) {
        if (!failure) ReportFailedReply("Kolvane could not export the settings", absolute);
        return failed(reply.substr(7));
    }
    return failed(reply.empty() ? "Kolvane did not answer (it has ended, or its link is gone)" : reply);
}

void CKolvaneLink::LoadSettings(const std::string& path) {
    const std::string absolute = AbsolutePath(path);
    QueueCommand("loadSettingsDov " + quoted(absolute), 60000);
    // A load whose transfers failed is answered with an error, not taken as loaded.
    if (WaitIdle() == 0) ReportFailedReply("Kolvane could not load the settings", absolute);
}

void CKolvaneLink::ReportFailedReply(const char* what, const std::string& file) {
    const std::string reply = Reply();
    if (reply.rfind("Error: ", 0) != 0) return;
    DebugLog(3, "%s <%s>: %s\n", what, file.c_str(), reply.c_str() + 7);
}

void CKolvaneLink::ShowLogWindow(bool hide) {
    DebugLog(1, hide ? "close Log Window\n" : "open Log Window\n");
    // Queued without a wait: the call returns before Kolvane has shown or hidden the window.
    QueueCommand(hide ? "hideLogWindow" : "showLogWindow", 10000);
}

void CKolvaneLink::LogMessage(const std::string& line, const std::string& comment, bool wini) {
    if (gAppInfo.gCompiling) return;
    // The comment is sent before the line, the reverse of the parameter order.
    QueueCommand("logMessage " + quoted(comment) + " " + quoted(line) + (wini ? " \"y\"" : " \"n\""), 1000);
    // Compiling the line makes the compiler report its output to LogWiniLine, which comes back
    // here with wini false, so the round ends there.
    if (wini) wini::winiCompileText((line + "  \n").c_str());
}

void CKolvaneLink::SetOffline(bool offline) {
    {
        std::lock_guard lock(keptMutex_);
        // Kept even when the link is down, and separate from "never set": Restore sends the mode
        // only if it was set once.
        keptOffline_ = offline;
    }
    QueueCommand(offlineText(offline), 1000);
}

bool CKolvaneLink::WriteWatchItem(int32_t value, const std::string& item, const std::string* document,
                                  const std::string* parentItem, bool extended, std::string* failure) {
    std::string text = "tellObj watchItem " + quoted(item) + " ";
    if (parentItem) text += "of watchItem " + quoted(*parentItem) + " ";
    if (document) text += "of document " + quoted(*document);
    // The field is set just for this write and put back to 0 after it, still inside the same
    // tellObj block.
    if (extended) text += "\n set extra2Field 0x10";
    text += "\n set value " + std::to_string(value) + (failure ? " \n set dovWritten [writeValue]" : " \n writeValue");
    if (extended) text += "\n set extra2Field 0x0";
    text += "\n endTellObj \n";
    // writeValue answers a failed transfer with its reason, not with an error of the text.
    if (failure) text += " if {$dovWritten ne \"TRUE\"} { error $dovWritten }\n";
    WaitIdle();
    QueueCommand(text, 1000);
    // Without failure the result is true whatever Kolvane answered, so callers who need to know
    // must pass it.
    if (WaitIdle() != 0 || !failure) return true;  // no answer says nothing of the device
    const std::string reply = Reply();
    if (reply.rfind("Error: ", 0) != 0) return true;
    *failure = reply.substr(7);
    return false;
}

int32_t CKolvaneLink::ReadWatchItem(const std::string& item, const std::string* document, bool& ok) {
    std::string text = "tellObj watchItem " + quoted(item) + " ";
    if (document) text += "of document " + quoted(*document) + " ";
    // The value comes back inside an error text; it is quoted, never run as a command.
    text += "\n readValue \n error \"\\\"$value\\\"\"";
    text += "\n endTellObj \n";
    QueueCommand(text, 1000);
    const int error = WaitIdle();
    const std::string reply = Reply();
    // After an error flag the reply is not parsed, since it may be an older one holding another
    // item's value.
    const std::optional<int32_t> value = error ? std::nullopt : ParseWatchItemReply(reply);
    ok = value.has_value();
    if (!ok) DebugLog(1, "ReadWatchItem <%s>: no value in the reply <%s>\n", item.c_str(), reply.c_str());
    return value.value_or(0);
}

void CKolvaneLink::ReadAllWatchItems(const std::string& document, bool stayOffline) {
    // Unlike SetOffline this does not change the mode kept for a new Kolvane; stayOffline sets the
    // mode just in the running one.
    QueueCommand("\t\ttellObj watchItem \"script_dummy\" of document " + quoted(document) +
                     " \n\t\t\t\tset offlineI2C true \n\t\t\t\treadAllWatchItems \n\t\t\t\tset offlineI2C " +
                     (stayOffline ? "true" : "false") + " \n\t\tendTellObj\n",
                 60000);
    WaitIdle();
}

void CKolvaneLink::ReadDocument(const std::string& document) {
    QueueCommand("tellObj document " + quoted(document) + " \n readAllWatchItems \n endTellObj \n", 60000);
    WaitIdle();
}

void CKolvaneLink::AddSymbolFileItem(const std::string& path) {
    const std::string absolute = AbsolutePath(path);
    {
        std::lock_guard lock(keptMutex_);
        // A path added twice is kept once, in the order of first use, but its text is still sent
        // to Kolvane each time.
        if (std::find(keptSymbolFolders_.begin(), keptSymbolFolders_.end(), absolute) == keptSymbolFolders_.end())
            keptSymbolFolders_.push_back(absolute);
    }
    QueueCommand(symbolFileText(absolute), 60000);
    WaitIdle();
}

// ---- the compiler's line sink -------------------------------------------------------------------

void LogWiniLine(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5, const char* lineText,
                 const char* comment) {
    char line[96];
    std::snprintf(line, sizeof line, "<0x%2.2x 0x%2.2x 0x%2.2x 0x%2.2x 0x%2.2x 0x%2.2x>    ", b0, b1, b2, b3, b4, b5);
    std::string text = "// ";
    char source[64];
    // Pads the source to 40 columns so that the comments line up in the log: a text of 12
    // characters gets 28 spaces. The buffer would cut a text at 63 characters, which is why longer
    // ones skip it below.
    std::snprintf(source, sizeof source, "%-40s", lineText ? lineText : "");
    // A source text over 40 characters stays whole.
    text += (lineText && std::string_view(lineText).size() > 40) ? std::string(lineText) : std::string(source);
    text += comment ? comment : "";
    DebugPrintf("%s %s\n", line, text.c_str());
    // The bytes go as the line and the source text as the comment. wini is false because the line
    // is already compiled output and must not be compiled again.
    if (gCurrentLink) gCurrentLink->LogMessage(line, text, false);
}

}  // namespace dov
