// What the equaliser designer needs of dov's Kolvane link: writing and reading the watch items of
// the equaliser instance's document, and checking and re-opening that document. The designer sees
// only this, so that it runs against a recording fake in tests and against the link in dov.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class EqLink {
public:
    virtual ~EqLink() = default;
    // Queues the write of the item of the document; Kolvane's verdict is not waited for.
    virtual void WriteWatchItem(int32_t value, const std::string& item, const std::string& document) = 0;
    // The item's value, or nothing when Kolvane did not answer with one (the read failed).
    virtual std::optional<int32_t> ReadWatchItem(const std::string& item, const std::string& document) = 0;
    // Whether Kolvane still has the document (named as Kolvane shows it) open.
    virtual bool DocumentExists(const std::string& name) = 0;
    // Has Kolvane open the document at the path, shown or hidden.
    virtual void OpenDocument(const std::string& path, bool hidden) = 0;
};
