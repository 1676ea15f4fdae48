// XmlRegistry and ImporterRegistry: growth, lookup order, ownership of importers, and the tables
// of the document vocabulary.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kolvane/framework/objtree/importer_registry.h"
#include "kolvane/framework/xml/xml_registry.h"

namespace kolv {
namespace {

// Checks two growable registries from the outside: one maps XML names to numeric codes, the other
// owns importer objects. A status of 0 means the entry was taken and 100 that it was refused. The
// free registration functions work on the globals gXmlRegistry and gImporterRegistry, which the
// scoped objects set for their lifetime, so the order of declarations in a test decides which
// registry a call meets. Lifetime is observed through a counter that lives in the test and
// outlasts the importers.
TEST(XmlRegistryTest, GrowsBy16AndFindsTheFirstExactMatch) {
    XmlRegistry registry;
    EXPECT_EQ(registry.capacity(), 16);
    static const char* const names[] = {"n0", "n1",  "n2",  "n3",  "n4",  "n5",  "n6",  "n7", "n8",
                                        "n9", "n10", "n11", "n12", "n13", "n14", "n15", "n16"};
    // Codes are the index plus one, so 0 stays free to mean "not found". The 17th add exceeds the
    // first 16 slots and forces one growth, to 32.
    for (int i = 0; i < 17; ++i) EXPECT_EQ(registry.add(names[i], static_cast<PropCode>(i + 1)), 0);
    EXPECT_EQ(registry.count(), 17);
    EXPECT_EQ(registry.capacity(), 32);
    EXPECT_EQ(registry.codeFor("n16"), 17u);
    EXPECT_EQ(registry.add("n3", 99), 0);
    EXPECT_EQ(registry.codeFor("n3"), 4u);  // first registration wins
    EXPECT_EQ(registry.codeFor("N3"), 0u);  // case counts
    EXPECT_EQ(registry.codeFor("unknown"), 0u);
    EXPECT_EQ(registry.codeFor(nullptr), 0u);
}

TEST(XmlRegistryTest, RegisterTablesIntoTheGlobalRegistry) {
    // Default construction leaves no registry in force, whatever was set before, so the next call
    // must be refused.
    ScopedXmlRegistry scope;
    EXPECT_EQ(registerXmlNames(kGenericXmlNames, kGenericXmlNameCount), 100);  // no registry yet
    ScopedXmlRegistry installed{ScopedXmlRegistry::Names::empty};
    EXPECT_EQ(registerXmlNames(kGenericXmlNames, kGenericXmlNameCount), 0);
    EXPECT_EQ(registerXmlNames(kDocumentXmlNames, kDocumentXmlNameCount), 0);
    const XmlRegistry& registry = *gXmlRegistry;
    EXPECT_EQ(registry.count(), 29);

    struct Case {
        const char* name;
        const char* code;
    };
    const Case cases[] = {{"name", "pnam"},      {"destRect", "pdrt"},   {"ID", "poid"},
                          {"winRect", "pwrt"},   {"Kolvane", "pko2"},    {"Ko1vane", "pkop"},
                          {"watchItem", "pwit"}, {"hideWindow", "phwd"}, {"triggerOnAutoReadChange", "psta"}};
    for (const Case& c : cases) {
        const PropCode code = registry.codeFor(c.name);
        // Unpacks the code from its highest byte down, so a code whose bytes spell p, n, a, m
        // compares equal to "pnam". The trailing 0 ends the string.
        const char text[5] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16),
                              static_cast<char>(code >> 8), static_cast<char>(code), 0};
        EXPECT_STREQ(text, c.code) << c.name;
    }
    // Every name and every code of the vocabulary is unique.
    std::set<std::string> names;
    // Sets drop duplicates. Both tables go into the same pair of sets, so a clash between the
    // tables also brings a size below 29.
    std::set<PropCode> codes;
    for (int i = 0; i < kGenericXmlNameCount; ++i) {
        names.insert(kGenericXmlNames[i].name);
        codes.insert(kGenericXmlNames[i].code);
    }
    for (int i = 0; i < kDocumentXmlNameCount; ++i) {
        names.insert(kDocumentXmlNames[i].name);
        codes.insert(kDocumentXmlNames[i].code);
    }
    EXPECT_EQ(names.size(), 29u);
    EXPECT_EQ(codes.size(), 29u);
}

class CountingImporter : public BaseImporter {
public:
    explicit CountingImporter(int* alive) : alive_(alive) { ++*alive_; }
    ~CountingImporter() override { --*alive_; }
    std::uint16_t importBuffer(const char*, XmlObj**, ImportTraceFn) override { return 0; }
    std::uint16_t importFile(std::FILE*, XmlObj**, ImportTraceFn) override { return 0; }
    std::int16_t probeFile(std::FILE*, ObjTag*) override { return 0; }
    std::int16_t probeBuffer(const char*, ObjTag*) override { return 0; }

private:
    // Borrowed from the test. The int has to outlive the importer, because the destructor writes
    // through it.
    int* alive_;
};

TEST(ImporterRegistryTest, GrowsBy5AndDeletesItsImporters) {
    int alive = 0;
    {
        ImporterRegistry registry;
        EXPECT_EQ(registry.capacity(), 5);
        // Capacity goes from 5 to 10 at the sixth add and to 15 at the eleventh.
        for (int i = 0; i < 11; ++i) EXPECT_EQ(registry.add(std::make_unique<CountingImporter>(&alive)), 0);
        EXPECT_EQ(registry.count(), 11);
        EXPECT_EQ(registry.capacity(), 15);
        EXPECT_EQ(alive, 11);
        // Indexes start at 0, so 10 is the last of the 11 importers; 11 and -1 lie just outside
        // and give null.
        EXPECT_NE(registry.importer(10), nullptr);
        EXPECT_EQ(registry.importer(11), nullptr);
        EXPECT_EQ(registry.importer(-1), nullptr);
        EXPECT_EQ(registry.add(nullptr), 100);
    }
    EXPECT_EQ(alive, 0);
}

TEST(ImporterRegistryTest, RegisterWithoutARegistryReleasesTheImporter) {
    int alive = 0;
    {
        ScopedImporterRegistry scope;
        EXPECT_EQ(registerImporter(std::make_unique<CountingImporter>(&alive)), 100);
        // Ownership went into the refused call, so the importer is already gone here, not just at
        // the end of the block.
        EXPECT_EQ(alive, 0);

        ScopedImporterRegistry installed{true};
        EXPECT_EQ(registerImporter(std::make_unique<CountingImporter>(&alive)), 0);
        EXPECT_EQ(gImporterRegistry->count(), 1);
    }
    EXPECT_EQ(alive, 0);
}

}  // namespace
}  // namespace kolv
