// KOLVFind: the program's one find window. It searches watch items by a text, in the open documents
// or in every document file of the folders documents are open from, in small timer-driven steps so
// that the program stays responsive, and lists the matches; double-clicking one opens its document
// when needed, reveals the item and selects it. Closing the window keeps the object and its results.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kolvane/framework/window/window_obj.h"

namespace kolv {

class Document;
class XmlObj;

// Controls of window 120.
inline constexpr int kFindScopeList = 2;
inline constexpr int kFindTextEdit = 4;
inline constexpr int kFindResultList = 5;
inline constexpr int kFindStartButton = 6;
inline constexpr int kFindCaseCheck = 7;
inline constexpr int kFindLabelsCheck = 8;

inline constexpr int kFindMinWidth = 455;
inline constexpr int kFindMinHeight = 200;
inline constexpr int kFindResultListTop = 113;
inline constexpr int kFindStepMs = 20;
inline constexpr int kFindNavigateMs = 60;
inline constexpr std::size_t kFindMaxText = 255;
inline constexpr std::size_t kFindMaxFolder = 511;
// Files larger than this are no documents worth reading during a search.
inline constexpr long long kFindMaxFileBytes = 16LL * 1024 * 1024;

inline constexpr const char* kFindSection = "FINDWINDOW";
inline constexpr const char* kFindPositionKey = "POSITION";

enum FindRunState : std::uint16_t { kFindIdle = 1, kFindSearching = 2 };
enum FindScope : std::uint16_t { kFindInOpenDocuments = 0, kFindInFolders = 1 };
enum FindKind : std::uint16_t { kFoundName = 1, kFoundScriptName = 2, kFoundLabel = 3 };

// One match. The item is a checked reference: it is used only while it is still found in the
// document it came from, which is still open; otherwise the entry falls back to its file and name.
struct FindResult {
    std::uint16_t kind = kFoundName;
    std::string folder;
    std::string fileName;
    std::string itemName;
    BaseObj* item = nullptr;      // compared, never used, until checked
    BaseObj* document = nullptr;  // the open document that held it
};

// Whether text contains the search text; without case both are compared in small letters.
bool findTextMatches(const std::string& text, const std::string& searched, bool matchCase);

class KOLVFind : public WindowObj {
public:
    // Creates the window; check kitWindow() for success.
    KOLVFind();
    ~KOLVFind() override;

    // --- replaced slots ---
    void deiconify() override;                                             // 59: reopens a closed window
    void onCreate(kit::Window& window) override;                           // 86
    void onSize(std::int32_t width, std::int32_t height) override;         // 92: at least 455 x 200
    void onControl(std::int32_t id, const kit::ControlEvent& e) override;  // 97
    void onTimer(std::int32_t timerId) override;                           // 98
    std::int16_t onClose() override;                                       // 100: keeps the object
    void onKey(std::int32_t character) override;                           // 101
    kit::Control* getTextEdit() const override;                            // 102: control 4
    // 118: window 120 at its stored POSITION when that fits the screen; 0, or 101.
    std::uint16_t createWindow(const kit::Rect& rect) override;

    // Appends a match (copies of its texts): 0, or 101 when memory runs out (the match is lost).
    std::uint16_t addResult(const std::string& folder, const std::string& fileName, const std::string& itemName,
                            BaseObj* item, std::uint16_t kind, BaseObj* document = nullptr);

    // Reads scope, text, case and labels from the controls.
    void readControls();
    // Starts a search in the scope read last (nothing without a text); stops one.
    void start();
    void stop();
    // One step of the search; false once it is done.
    bool searchStep();
    // Opens (when needed) the document of result index and shows the item after 60 ms.
    void showResult(std::int32_t index);
    // The item of a result when it is still where it was found; clears a stale one.
    BaseObj* liveItem(FindResult& result);

    const std::vector<FindResult>& results() const { return results_; }
    // The result list's line of a result.
    static std::string resultLine(const FindResult& result);

    // --- fields ---
    std::uint16_t runState = kFindIdle;
    std::uint16_t caseSensitive = 0;
    std::uint16_t searchLabels = 1;
    std::uint16_t scope = kFindInFolders;
    std::string searchText;  // empty: none
    std::string lowerText;
    std::int32_t navigationTimer = -1;
    std::int32_t navigationIndex = -1;
    std::int32_t stepTimer = -1;

private:
    void startStepTimer();
    void killTimer(std::int32_t& id);
    void setSearching(bool on);
    void collectFolders();
    void searchOpenDocument(Document& document);
    void searchItemTree(BaseObj& parent, Document& document);
    void searchFile(const std::string& folder, const std::string& fileName);
    void searchElement(const XmlObj& element, const std::string& folder, const std::string& fileName);
    void listNewResults(std::size_t from);
    void navigate();
    void writePosition();
    std::string& activeText() { return caseSensitive ? searchText : lowerText; }

    std::vector<FindResult> results_;
    // Progress of a search.
    std::int32_t nextDocument_ = 0;
    std::size_t folderIndex_ = 0;
    std::vector<std::string> folders_;
    bool listActive_ = false;
    std::vector<std::string> files_;
    std::size_t fileIndex_ = 0;
};

}  // namespace kolv
