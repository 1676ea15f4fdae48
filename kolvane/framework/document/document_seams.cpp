// The registration of the seams a Kolvane document calls into the layers above the framework, and
// the do-nothing seams that stand in while none are installed.
#include "kolvane/framework/document/document_seams.h"

#include "kolvane/framework/objtree/base_obj.h"

namespace kolv {

namespace {

// What a document does without the items layer: it walks nothing, reads and writes nothing and
// knows no colours; an item's place is the one it was given.
class NoDocumentSeams final : public DocumentSeams {
public:
    void autoReadCycle(BaseObj&, std::uint32_t, std::int16_t, std::int16_t) override {}
    void setReadBefore(BaseObj&, std::uint16_t) override {}
    void markReadAll(BaseObj&, bool) override {}
    void markWriteAll(BaseObj&, bool) override {}
    void writeWithChildren(BaseObj&) override {}
    void flushDeferredWrites(BaseObj&) override {}
    void updateInitSet(BaseObj&, InitSetName*) override {}
    void writeInitSet(BaseObj&, InitSetName*, std::int16_t) override {}
    void removeInitSet(BaseObj&, InitSetName*) override {}
    void addInitSet(BaseObj&, InitSetName*, InitSetName*) override {}
    void sendEvent(BaseObj&, const char*) override {}
    void deactivate(BaseObj&) override {}
    void syncPlot(BaseObj&) override {}
    void replaceInterface(BaseObj&, std::uint16_t, std::uint16_t) override {}
    BaseObj* findByName(BaseObj&, const char*) override { return nullptr; }
    void findText(BaseObj&, const char*, bool, bool, BaseObj*) override {}
    bool showsNativeWindow(BaseObj&, std::uintptr_t) override { return false; }
    void endHover(BaseObj&) override {}
    void closeItemWindows(BaseObj&) override {}
    void layoutItems(KOLVDocument&) override {}
    void layoutInsertedItem(KOLVDocument&, BaseObj&) override {}
    void setFreeRect(BaseObj&, const LongRect&) override {}
    LongRect freeRect(BaseObj& item) override { return item.destRect; }
    void applyViewMode(BaseObj&, bool, bool) override {}
    std::int16_t runPropertiesDialog(BaseObj&, BaseObj&) override { return 0; }
    void openProperties(BaseObj&) override {}
    void cycleFocus(BaseObj&) override {}
    void firstRead(BaseObj&) override {}
    void runNamedEvent(KOLVDocument&, const char*) override {}
    void runMenuEvent(KOLVDocument&, const char*) override {}
    void keyPressed(KOLVDocument&, std::int32_t) override {}
    void showErrorWindow() override {}
    void configureInterface(std::int32_t) override {}
    bool isOffline() override { return false; }
    bool namedColor(std::int32_t, std::string*, std::uint32_t*) override { return false; }
    void holdLog() override {}
    void releaseLog() override {}
    bool logShowsComments() override { return false; }
    void logLine(const char*) override {}
};

NoDocumentSeams gNoDocumentSeams;
DocumentSeams* gDocumentSeams = &gNoDocumentSeams;

}  // namespace

DocumentSeams& documentSeams() { return *gDocumentSeams; }

DocumentSeams* setDocumentSeams(DocumentSeams* seams) {
    DocumentSeams* previous = gDocumentSeams;
    gDocumentSeams = seams ? seams : &gNoDocumentSeams;
    return previous;
}

}  // namespace kolv
