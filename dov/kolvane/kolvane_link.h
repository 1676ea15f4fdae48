// dov's one link to Kolvane: finds a Kolvane that shows the link document or starts one, opens
// the DDE conversation from the worker thread, turns dov's requests into Tcl texts, cuts them into
// "~"-chained chunks for the worker, waits for the worker where an answer is needed and reads
// values back from Kolvane's replies. Also the wini compiler's line sink for typed wini lines.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dov/kolvane/dde_thread.h"
#include "dov/kolvane/kolvane_text.h"
#include "platform/win/process.h"

namespace dov {

// The Kolvane document installed beside dov that defines the procedures dov calls.
inline constexpr const char* kLinkDocumentName = "kolv_tevo_dov.kolv";
// The variable that replaces Kolvane's installation folder.
inline constexpr const char* kKolvaneDirVariable = "KOLVDIRDOV";
// The key under HKEY_LOCAL_MACHINE whose value `Dir` names Kolvane's folder.
inline constexpr const char* kKolvaneKey = "SOFTWARE\\Tarvelin\\Tevo Tools\\Kolvane";

// What the link tells dov's user when Kolvane goes: started again, or not.
struct KolvaneNotice {
    enum class Kind { Restarted, Failed };
    Kind kind = Kind::Restarted;
    std::string text;
};

class CKolvaneLink : public DdeThreadOwner {
public:
    // Link state.
    enum { kStarting = 0, kUp = 1, kFailed = 2 };

    // Takes Kolvane's folder from HKEY_LOCAL_MACHINE or KOLVDIRDOV (default: dov's own folder),
    // sets the process-wide link pointer and the wini line sink, and starts the worker.
    CKolvaneLink();
    // Shutdown, then the conversation ends.
    ~CKolvaneLink() override;
    CKolvaneLink(const CKolvaneLink&) = delete;
    CKolvaneLink& operator=(const CKolvaneLink&) = delete;
    // The process-wide link: the newest one alive (the wini line sink writes to it), or none.
    static CKolvaneLink* Current();

    // The operations dov's parts call, on the GUI thread.
    bool DocumentExists(const std::string& name);
    void OpenDocument(const std::string& path, bool hidden);
    void CloseDocument(const std::string& name);
    // False when the export failed, Kolvane did not answer "Ok" or the link is down: the settings
    // were not exported. The reason goes to failure when given; else Kolvane's error is shown.
    bool SaveSettings(const std::string* file, const std::string& options, const std::string* scope,
                      std::string* failure = nullptr);
    void LoadSettings(const std::string& path);
    void ShowLogWindow(bool hide);
    void LogMessage(const std::string& line, const std::string& comment, bool wini);
    void SetOffline(bool offline);
    // With failure given, a write Kolvane could not make (a failed transfer, an item it lacks) is
    // answered with an error: false, and Kolvane's reason in failure.
    bool WriteWatchItem(int32_t value, const std::string& item, const std::string* document,
                        const std::string* parentItem, bool extended, std::string* failure = nullptr);
    // The item's value; ok tells whether Kolvane answered with one (0 then is no device value).
    int32_t ReadWatchItem(const std::string& item, const std::string* document, bool& ok);
    void ReadAllWatchItems(const std::string& document, bool stayOffline);
    // Kolvane reads every item of the document from the device as it stands (online or offline),
    // so that a window it shows holds what the processor holds.
    void ReadDocument(const std::string& document);
    void AddSymbolFileItem(const std::string& path);

    // Cuts the text into chunks of 200 characters, each but the last followed by "~", and queues
    // them. Once the link has failed the text is dropped with a log line.
    void QueueCommand(std::string_view text, int32_t timeOut);
    // Waits until the worker has sent everything queued (60 s without progress end it with a box)
    // and gives back the error flag; 1 at once once the link has failed.
    int WaitIdle();
    // Stops and joins the worker (at most the time-out of the request in progress).
    void Shutdown();
    // Ends the Kolvane process that dov started; a Kolvane dov found running is left alone.
    // Called after Shutdown (the worker starts that process). SIGTERM first, so that Kolvane's
    // own end runs (its documents closed, its service socket removed); SIGKILL only when it has
    // not ended within endTimeoutMs.
    enum class KolvaneEnd { NotRunning, Ended, Killed };
    KolvaneEnd EndStartedKolvane();
    uint32_t endTimeoutMs = 5000;

    // Documents opened from this folder (the instances' documents) are opened again, hidden, in
    // a Kolvane started after the one that had them went away.
    void KeepDocumentsIn(const std::string& folder);
    // Called on the worker thread, once for each Kolvane that goes while dov runs.
    void SetNoticeHandler(std::function<void(const KolvaneNotice&)> handler);

    // kFailed: no Kolvane for the rest of the session (none could be started, or one that went
    // could not be started again); texts are dropped and waits return 1 at once. While a Kolvane
    // that went is started again the state stays kUp and queued texts wait for the new one.
    int LinkState() const { return state_.load(); }
    bool StartedKolvane() const { return started_.load(); }
    const std::string& ProgramPath() const { return programPath_; }
    const std::string& LinkDocumentPath() const { return linkDocument_; }
    // The last reply (read after WaitIdle).
    std::string Reply() const;
    CDdeThread& Worker() { return *worker_; }

    // DdeThreadOwner: the worker's side.
    void StartKolvane() override;
    bool Connect() override;
    bool HasConversation() const override { return conversation_ != nullptr; }
    dde::RequestResult Request(std::string_view text, int timeoutMs) override;
    void SetReply(std::string_view reply) override;
    void Disconnected() override;
    bool Watch() override;
    void Resync() override;

private:
    enum class Launch { Serving, CannotStart, EndedAtStart, NotServing, Stopped };
    // Finds a Kolvane that serves the link document, or starts one and waits until it serves.
    Launch LaunchKolvane();
    // Why the Kolvane dov started ended at its start: its exit code, or the signal that ended it.
    std::string EndedAtStartText();
    // dov is ending: a Kolvane that ends with it is not started again, nor reported.
    bool Ending() const;
    // The server has gone: a new Kolvane gets what the old one had, or the link fails.
    void Lost(bool midRequest);
    // Opens again, in a new Kolvane, what dov had opened and set in the old one: documents gets
    // how many documents opened, failure why not when that Kolvane went too.
    void Restore(int& documents, std::string& failure);
    // One text, in chunks, on the conversation itself (before anything queued); false when the
    // server went meanwhile.
    bool SendNow(const std::string& text, int timeoutMs, std::string* reply = nullptr);
    void Notify(KolvaneNotice::Kind kind, const std::string& text);
    bool ProbeServer(dde::Conversation& conversation);
    // Has Kolvane keep its I2C log from now on; false when the server went meanwhile.
    bool KeepLog();
    // After a wait: a reply "Error: ..." is logged as an error (a box) naming what failed.
    void ReportFailedReply(const char* what, const std::string& file);
    // Opens and probes every server of the service; the first that passes becomes the conversation.
    bool FindServer();
    // The link has failed for the session: logged (an error unless quiet), and what waits in the
    // ring is dropped.
    void Fail(bool quiet = false);

    std::string programPath_;
    std::string linkDocument_;
    std::unique_ptr<CDdeThread> worker_;
    std::unique_ptr<dde::Conversation> conversation_;  // worker thread only
    std::atomic<int> state_{kStarting};
    mutable std::mutex replyMutex_;
    char reply_[1000] = {};
    win::Process process_;
    std::atomic<bool> started_{false};
    int startError_ = 0;  // worker only: why the last start failed
    // What a new Kolvane is given again (GUI thread writes, worker reads).
    std::mutex keptMutex_;
    std::string keptFolder_;
    std::map<std::string, std::string> keptDocuments_;  // file name -> path
    std::vector<std::string> keptSymbolFolders_;
    std::optional<bool> keptOffline_;
    std::function<void(const KolvaneNotice&)> notice_;
};

// The compiler's line sink: one generated I2C line to dov's debug log and to Kolvane's I2C log.
void LogWiniLine(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5, const char* lineText,
                 const char* comment);

// The conversation's notices: advise data is acknowledged, a disconnect is logged.
enum class KolvaneDdeEvent { AdviseData, Disconnect, Other };
int KolvaneDdeCallback(KolvaneDdeEvent event);

}  // namespace dov
