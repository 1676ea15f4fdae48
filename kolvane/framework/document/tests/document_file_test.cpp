// Opening and saving document files: files that cannot be read, the importer chosen by probe
// score, links and shortcuts, saving and reopening, cut-off files and content that was not
// understood, and failed or refused writes that leave the old file as it was.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "kolvane/framework/document/document_file.h"
#include "kolvane/framework/document/tests/document_fixture.h"
#include "kolvane/framework/services/tests/hook_overlays.h"
#include "testing/support/unprivileged.h"

using doctest::DocumentTest;
namespace fs = std::filesystem;

namespace {

// An importer that says how sure it is and, when chosen, reads every file as a document named
// "fake".
class FakeImporter : public kolv::BaseImporter {
public:
    FakeImporter(std::int16_t score, kolv::ObjTag kind, int* imports) : score_(score), kind_(kind), imports_(imports) {}
    std::uint16_t importBuffer(const char*, kolv::XmlObj**, kolv::ImportTraceFn) override { return 100; }
    std::uint16_t importFile(std::FILE*, kolv::XmlObj** root, kolv::ImportTraceFn) override {
        ++*imports_;
        kolv::XmlTree tree;
        const std::uint16_t rc = kolv::readXmlText("<Kolvane viewAsList=\"false\"/>", &tree);
        *root = tree.release();
        return rc;
    }
    std::int16_t probeFile(std::FILE*, kolv::ObjTag* kind) override {
        *kind = kind_;
        return score_;
    }
    std::int16_t probeBuffer(const char*, kolv::ObjTag* kind) override {
        *kind = kind_;
        return score_;
    }

private:
    std::int16_t score_;
    kolv::ObjTag kind_;
    int* imports_;
};

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST_F(DocumentTest, FilesThatCannotBeReadOpenNoDocument) {
    fs::create_directory(path("folder.kolv"));
    doctest::writeFile(path("empty.kolv"), "");
    doctest::writeFile(path("syntax.kolv"), "<?xml version=\"1.0\" ?>\n<Kolvane viewAsList>");
    doctest::writeFile(path("bad.kolv"), "<?xml version=\"1.0\" ?>\n<Kolvane hideWindow=\"maybe\"/>");
    const struct {
        const char* name;
        std::uint16_t result;
        std::int32_t message;  // -1: left as it was
    } cases[] = {
        {"missing.kolv", 0, -1},                                 // nothing there: nothing opened, nothing to report
        {"empty.kolv", 1043, -1},    {"folder.kolv", 21, 1008},  // "Is a directory"
        {"syntax.kolv", 1039, 1008},                             // the importer gave no tree
        {"bad.kolv", 106, 1008},                                 // the read failed: the new document is gone
    };
    for (const auto& c : cases) {
        std::uint16_t result = 0;
        std::int32_t message = -1;
        EXPECT_EQ(open(path(c.name), &result, &message), nullptr) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
    }
    EXPECT_FALSE(app_->hasChildren());

    // A target document that fails to read is emptied, not removed.
    auto* target = kolv::newDocument();
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(kolv::openDocumentFile(kit::FileSpec::fromPath(copyFixture("items.kolv")), target, nullptr, 0, nullptr),
              0);
    target->insertChild(new kolv::BaseObj, kolv::kInsertLast, nullptr);
    EXPECT_EQ(kolv::openDocumentFile(kit::FileSpec::fromPath(path("syntax.kolv")), target, nullptr, 0, nullptr), 1039);
    EXPECT_FALSE(target->hasChildren());
    EXPECT_EQ(app_->countChildren(kolv::kTagDocument), 1);
}

TEST_F(DocumentTest, TheImporterThatScoresBestReadsTheFile) {
    int imports = 0;
    doctest::writeFile(path("xml.kolv"), "<?XML version=\"1.0\" ?><Kolvane/>");
    doctest::writeFile(path("letter.txt"), "registers of the device\n");
    doctest::writeFile(path("brace.txt"), "{ not xml");
    struct Case {
        const char* name;
        std::int16_t fakeScore;
        kolv::ObjTag fakeKind;
        bool withRegistry;
        std::uint16_t result;
        int fakeImports;
        std::int32_t message;
    };
    const Case cases[] = {
        {"xml.kolv", 5, kolv::kTagDocument, true, 0, 0, -1},        // the declaration scores 9
        {"letter.txt", 5, kolv::kTagDocument, true, 0, 1, -1},      // text starting with a letter scores 2
        {"brace.txt", 1, kolv::kTagDocument, true, 1039, 0, 1008},  // equal scores: the first registered
        {"letter.txt", 9, kolv::kTagWatch, true, 106, 0, 1006},     // the application makes no such object
        {"letter.txt", 0, kolv::kTagDocument, false, 3201, 0, -1},  // nobody scores above 0
    };
    for (const Case& c : cases) {
        kolv::ScopedImporterRegistry importers(true);
        imports = 0;
        if (c.withRegistry) kolv::registerImporter(std::make_unique<kolv::XmlImporter>());
        kolv::registerImporter(std::make_unique<FakeImporter>(c.fakeScore, c.fakeKind, &imports));
        std::uint16_t result = 0;
        std::int32_t message = -1;
        kolv::KOLVDocument* doc = open(path(c.name), &result, &message);
        EXPECT_EQ(result, c.result) << c.name << " " << c.fakeScore;
        EXPECT_EQ(doc != nullptr, c.result == 0) << c.name;
        EXPECT_EQ(imports, c.fakeImports) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
        if (doc) {
            EXPECT_EQ(doc->firstName(), std::string(c.name));
            takeOut(doc);
        }
    }

    // An object of the importer's kind that is no document.
    kolv::ScopedImporterRegistry importers(true);
    kolv::registerImporter(std::make_unique<FakeImporter>(9, kolv::kTagWatch, &imports));
    std::optional<kolvtest::ItemMaker> items(std::in_place, doctest::makeStandInItem);
    std::uint16_t result = 0;
    EXPECT_EQ(open(path("letter.txt"), &result), nullptr);
    EXPECT_EQ(result, 3203);
    EXPECT_EQ(imports, 0);
    items.reset();

    kolv::ScopedImporterRegistry noImporters;
    EXPECT_EQ(open(path("xml.kolv"), &result), nullptr);
    EXPECT_EQ(result, 3202);
}

TEST_F(DocumentTest, LinksAndShortcutsOpenTheFileTheyPointAt) {
    fs::create_directory(path("real"));
    const std::string real = path("real/amp.kolv");
    doctest::writeFile(real, doctest::readFile(doctest::fixturePath("plain.kolv")));
    fs::create_symlink(real, path("link.kolv"));
    fs::create_symlink(real, path("short.kolv.lnk"));
    fs::create_symlink(path("nowhere.kolv"), path("dangling.kolv.lnk"));

    for (const char* name : {"link.kolv", "short.kolv"}) {
        kolv::KOLVDocument* doc = open(path(name));
        ASSERT_NE(doc, nullptr) << name;
        EXPECT_EQ(doc->fileSpec.path(), fs::canonical(real).string()) << name;
        EXPECT_EQ(doc->firstName(), std::string("amp.kolv"));
        // The save replaces the file the link points at; the link stays a link.
        doc->description = name;
        ASSERT_EQ(doc->writeFile(nullptr), 0);
        EXPECT_TRUE(fs::is_symlink(path("link.kolv")));
        EXPECT_NE(doctest::readFile(real).find(std::string("documentDescription=\"") + name), std::string::npos);
        takeOut(doc);
    }

    std::uint16_t result = 0;
    std::int32_t message = -1;
    EXPECT_EQ(open(path("dangling.kolv"), &result, &message), nullptr);
    EXPECT_EQ(result, 2);  // "No such file or directory"
    EXPECT_EQ(message, 1008);
}

TEST_F(DocumentTest, SavedDocumentReopensAsTheSameDocument) {
    kolv::Document* made = kolv::newDocument();
    auto* doc = dynamic_cast<kolv::KOLVDocument*>(made);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->untitled, 1);
    doc->description = "eq \"left\" <ch 1> & more";
    doc->contextHelp = 12;
    doc->getOrCreateScript().text = "set x 1\r\nputs $x\n";
    doc->setModified(kolv::kModifiedContent);

    kit_.dialogScript().push(kit::DialogAnswer::chooseFile(kit::FileSpec::fromPath(path("new.kolv"))));
    EXPECT_EQ(doc->save(), 1);  // untitled: asks where
    ASSERT_EQ(kit_.dialogLog().back().kind, kit::DialogKind::saveFile);
    EXPECT_EQ(kit_.dialogLog().back().title, "Save document as:");
    EXPECT_EQ(kit_.dialogLog().back().file.type, "kolv");
    EXPECT_EQ(doc->untitled, 0);
    EXPECT_EQ(doc->modifiedFlags, 0u);
    EXPECT_EQ(doc->firstName(), std::string("new.kolv"));

    kolv::XmlObj* first = nullptr;
    ASSERT_EQ(doc->writeXml(nullptr, &first), 0);
    std::unique_ptr<kolv::XmlObj> a(first);
    takeOut(doc);  // closed: its file opens in a new document
    kolv::KOLVDocument* again = open(path("new.kolv"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->unknownContent.unknownElements + again->unknownContent.unknownAttributes, 0);
    EXPECT_EQ(again->script->text, "set x 1\nputs $x\n");
    kolv::XmlObj* second = nullptr;
    ASSERT_EQ(again->writeXml(nullptr, &second), 0);
    std::unique_ptr<kolv::XmlObj> b(second);
    EXPECT_EQ(doctest::treeDifference(first, second), "");
}

TEST_F(DocumentTest, ContentNotUnderstoodWarnsAtEverySaveUntilTheFileIsReadAgain) {
    doctest::writeFile(path("odd.kolv"),
                       "<?xml version=\"1.0\" ?><Kolvane a=\"1\" b=\"2\"><extra viewAsList=\"false\"/></Kolvane>");
    kolv::KOLVDocument* doc = open(path("odd.kolv"));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->viewAsList, 0);  // what the unknown element held was read
    const std::string warning =
        "The document 'odd.kolv' contains additional information that will be lost if you "
        "save the document. (2 attributes, 1 tag).";
    const std::string before = doctest::readFile(path("odd.kolv"));

    kit_.dialogScript().push(kit::DialogAnswer::pressButton(0));  // "Don't save"
    EXPECT_EQ(doc->save(), 1);
    EXPECT_EQ(doctest::readFile(path("odd.kolv")), before);
    kit_.dialogScript().push(kit::DialogAnswer::pressButton(1));  // "Save as..."
    kit_.dialogScript().push(kit::DialogAnswer::chooseFile(kit::FileSpec::fromPath(path("other.kolv"))));
    EXPECT_EQ(doc->save(), 1);
    EXPECT_TRUE(fs::exists(path("other.kolv")));
    kit_.dialogScript().push(kit::DialogAnswer::pressButton(2));  // "Save"
    EXPECT_EQ(doc->save(), 1);
    EXPECT_EQ(questions(), (std::vector<std::string>{warning, warning, doctest::replaceAll(warning, "odd", "other")}));
    EXPECT_EQ(kit_.dialogLog()[0].buttons, (std::vector<std::string>{"Don't save", "Save as...", "Save"}));

    // Read again, the file holds nothing unknown any more.
    ASSERT_EQ(kolv::openDocumentFile(doc->fileSpec, doc, nullptr, 0, nullptr), 0);
    EXPECT_EQ(doc->save(), 1);
    EXPECT_EQ(questions().size(), 3u);
}

TEST_F(DocumentTest, CutOffFileOpensWithWhatItHoldsAndWarnsBeforeASave) {
    const std::string file = copyFixture("truncated.kolv");
    std::uint16_t result = 1;
    kolv::KOLVDocument* doc = open(file, &result);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(doc->horizontalScroll, 16);  // what stood before the cut is read
    // The item, and each element the cut left open (document, item, script, line).
    EXPECT_EQ(doc->unknownContent.unknownElements, 5);

    kit_.dialogScript().push(kit::DialogAnswer::pressButton(0));
    EXPECT_EQ(doc->save(), 1);
    ASSERT_EQ(questions().size(), 1u);
    EXPECT_EQ(questions()[0].substr(0, 40), "The document 'truncated.kolv' contains a");
    EXPECT_EQ(doctest::readFile(file), doctest::readFile(doctest::fixturePath("truncated.kolv")));
}

TEST_F(DocumentTest, FailedWriteLeavesTheOldFileByteForByte) {
    const std::string file = copyFixture("items.kolv");
    kolv::KOLVDocument* doc = open(file);
    ASSERT_NE(doc, nullptr);
    doc->description = std::string(2000, 'd');
    doc->setModified(kolv::kModifiedContent);

    // A file-size limit makes the write fail part-way, also for a user whom permissions do not bind.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 300;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::uint16_t rc = doc->writeFile(nullptr);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(rc, 27);  // "File too large"
    EXPECT_EQ(doctest::readFile(file), doctest::readFile(doctest::fixturePath("items.kolv")));
    EXPECT_EQ(filesIn(dir()), std::vector<std::string>{"items.kolv"});  // no temporary file left
    EXPECT_EQ(doc->modifiedFlags, kolv::kModifiedContent);
}

// Root may write any file, so the save runs as an unprivileged user, in a folder that user may
// write to: only the file's own mode forbids it.
TEST_F(DocumentTest, FileTheUserMayNotWriteIsRefusedBeforeAnythingIsMade) {
    const std::string file = copyFixture("items.kolv");
    kolv::KOLVDocument* doc = open(file);
    ASSERT_NE(doc, nullptr);
    if (geteuid() == 0) {
        for (fs::path p = dir(); p != fs::path(env_.root()).parent_path(); p = p.parent_path())
            ASSERT_EQ(chmod(p.c_str(), 0711), 0) << p;
        ASSERT_EQ(chown(dir().c_str(), kolvtest::kUnprivilegedUser, kolvtest::kUnprivilegedGroup), 0);
        ASSERT_EQ(chown(file.c_str(), kolvtest::kUnprivilegedUser, kolvtest::kUnprivilegedGroup), 0);
    }
    chmod(file.c_str(), 0444);
    const int written = kolvtest::runUnprivileged([doc] { return doc->writeFile(nullptr); });
    EXPECT_EQ(written, 13);  // "Permission denied"
    EXPECT_EQ(doctest::readFile(file), doctest::readFile(doctest::fixturePath("items.kolv")));
    EXPECT_EQ(filesIn(dir()), std::vector<std::string>{"items.kolv"});
}

TEST_F(DocumentTest, LockedOrBusyDocumentsAreNotWritten) {
    const std::string file = copyFixture("locked.kolv");
    kolv::KOLVDocument* doc = open(file);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->locked, 1);
    EXPECT_EQ(doc->editMode, 0);
    doc->description = "changed";
    EXPECT_EQ(doc->writeFile(nullptr), 0);
    kit_.dialogScript().push(kit::DialogAnswer::pressButton(2));  // past the warning: "Save"
    EXPECT_EQ(doc->save(), 1);
    EXPECT_EQ(doctest::readFile(file), doctest::readFile(doctest::fixturePath("locked.kolv")));

    kolv::KOLVDocument busy;
    busy.setFileSpec(kit::FileSpec::fromPath(path("busy.kolv")));
    busy.writeAllState = kolv::kWriteAllCollecting;
    EXPECT_EQ(busy.writeFile(nullptr), 102);
    EXPECT_EQ(busy.saveAs(), 0);
    EXPECT_FALSE(fs::exists(path("busy.kolv")));
    EXPECT_EQ(busy.busyCount, -1);
    busy.writeAllState = kolv::kWriteAllNone;
    EXPECT_EQ(busy.writeFile(nullptr), 0);
    EXPECT_EQ(busy.busyCount, -1);  // left again
}

TEST_F(DocumentTest, HiddenOpenStaysHiddenWhateverTheFileSays) {
    const std::string file = copyFixture("plain.kolv");  // hideWindow="false"
    const char* args[] = {"openDocument", "-hideWindow"};
    ASSERT_EQ(kolv::openDocumentFile(kit::FileSpec::fromPath(file), nullptr, nullptr, 2, args), 0);
    auto* doc = dynamic_cast<kolv::KOLVDocument*>(app_->getNthChild(0, kolv::kTagDocument));
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(doc->isVisible());
    EXPECT_FALSE(doc->kitWindow()->isVisible());
    doc->deiconify();
    EXPECT_FALSE(doc->kitWindow()->isVisible());
    EXPECT_EQ(doc->hideWindow, 0);  // the file's own setting is kept for the next save

    // Only the arguments after the first count.
    takeOut(doc);
    const char* first[] = {"-hideWindow"};
    ASSERT_EQ(kolv::openDocumentFile(kit::FileSpec::fromPath(file), nullptr, nullptr, 1, first), 0);
    EXPECT_TRUE(app_->getNthChild(0, kolv::kTagDocument)->isVisible());
}

TEST_F(DocumentTest, PathsNamedByScriptsAreTakenFromTheDocumentsFolder) {
    kolv::KOLVDocument doc;
    doc.setFileSpec(kit::FileSpec::fromPath("/data/kolv/amp.kolv"));
    const struct {
        const char* path;
        const char* directory;
        const char* name;
    } cases[] = {
        {"  sub\\eq.ini", "/data/kolv/sub/", "eq.ini"},
        {"/etc/x.ini", "/etc/", "x.ini"},
        {"plain.ini", "/data/kolv/", "plain.ini"},
    };
    for (const auto& c : cases) {
        std::string directory, name;
        doc.resolvePath(c.path, directory, name);
        EXPECT_EQ(directory, c.directory) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
    }
}

TEST_F(DocumentTest, OpenDialogStartsWhereTheLastChoiceWas) {
    fs::create_directory(path("sub"));
    const std::string file = path("sub/amp.kolv");
    doctest::writeFile(file, doctest::readFile(doctest::fixturePath("plain.kolv")));
    // The first time, in the folder of the document that asks, offering the documents' files.
    kolv::KOLVDocument asking;
    asking.setFileSpec(kit::FileSpec::fromPath(path("eq.kolv")));
    kit_.dialogScript().push(kit::DialogAnswer::chooseFile(kit::FileSpec::fromPath(file)));
    kolv::Document::showOpenDialog(nullptr, &asking);
    EXPECT_EQ(kit_.dialogLog().back().file.dir, asking.fileSpec.dir);
    EXPECT_EQ(kit_.dialogLog().back().filters,
              (std::vector<std::string>{"Kolvane documents (*.kolv *.mdb)", "All files (*)"}));
    ASSERT_EQ(app_->countChildren(kolv::kTagDocument), 1);
    EXPECT_EQ(app_->getNthChild(0, kolv::kTagDocument)->firstName(), std::string("amp.kolv"));

    kit_.dialogScript().push(kit::DialogAnswer::cancel());
    kolv::Document::showOpenDialog(nullptr);
    const kit::DialogRequest& second = kit_.dialogLog().back();
    EXPECT_EQ(second.title, "Open a document:");
    EXPECT_EQ(second.file.dir, path("sub"));
    EXPECT_EQ(second.file.type, "kolv;*.mdb");
    EXPECT_EQ(app_->countChildren(kolv::kTagDocument), 1);
}

// A document's folder comes with its trailing "/": when it is current already, the scope leaves it,
// so that reading many items does not change folder for each; another folder is entered and left.
TEST_F(DocumentTest, FolderScopeEntersOnlyAnotherFolder) {
    const fs::path sub = fs::canonical(dir()) / "sub";
    fs::create_directory(sub);
    fs::current_path(sub);
    {
        const kolv::CurrentDirectoryScope same(sub.string() + "/");
        EXPECT_FALSE(same.changed());
        const kolv::CurrentDirectoryScope plain(sub.string());
        EXPECT_FALSE(plain.changed());
    }
    {
        const kolv::CurrentDirectoryScope other(fs::canonical(dir()).string() + "/");
        EXPECT_TRUE(other.changed());
        EXPECT_EQ(fs::current_path(), fs::canonical(dir()));
    }
    EXPECT_EQ(fs::current_path(), sub);
}
