// A stand-in for dov's Kolvane link in the equaliser's tests: it records every Tcl text in the form
// the link sends it and answers reads the way Kolvane does, with the value quoted inside an error
// text ("Error: \"<value>\"."); an item without a value is answered "Ok.", which holds none.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dov/kolvane/kolvane_text.h"
#include "dov/peq/eq_link.h"

using namespace dov;

namespace peqtest {

inline std::string Quote(const std::string& value) { return "\"" + QuoteTclValue(value) + "\""; }

inline std::string WriteText(int32_t value, const std::string& item, const std::string& document) {
    return "tellObj watchItem " + Quote(item) + " of document " + Quote(document) + "\n set value " +
           std::to_string(value) + " \n writeValue\n endTellObj \n";
}

inline std::string ReadText(const std::string& item, const std::string& document) {
    return "tellObj watchItem " + Quote(item) + " of document " + Quote(document) +
           " \n readValue \n error \"\\\"$value\\\"\"\n endTellObj \n";
}

class RecordingLink : public EqLink {
public:
    void WriteWatchItem(int32_t value, const std::string& item, const std::string& document) override {
        texts.push_back(WriteText(value, item, document));
        writes.emplace_back(item, value);
    }
    std::optional<int32_t> ReadWatchItem(const std::string& item, const std::string& document) override {
        texts.push_back(ReadText(item, document));
        const auto it = values.find(item);
        const std::string reply = it == values.end() ? "Ok." : "Error: \"" + it->second + "\".";
        // The value is the signed decimal after the reply's first double quote.
        const size_t quote = reply.find('"');
        if (quote == std::string::npos || quote == 0) return std::nullopt;
        size_t pos = quote + 1;
        bool negative = false;
        if (pos < reply.size() && (reply[pos] == '-' || reply[pos] == '+')) negative = reply[pos++] == '-';
        if (pos >= reply.size() || reply[pos] < '0' || reply[pos] > '9') return std::nullopt;
        int64_t number = 0;
        while (pos < reply.size() && reply[pos] >= '0' && reply[pos] <= '9' && number < (1LL << 32))
            number = number * 10 + (reply[pos++] - '0');
        return static_cast<int32_t>(negative ? -number : number);
    }
    bool DocumentExists(const std::string& name) override {
        texts.push_back("if {[existsObj document " + Quote(name) + "] } {\n\ttellObj \"dummy_Object_no_exist\" \n}" +
                        std::string(34, ' ') + "\n");
        return documentOpen;
    }
    void OpenDocument(const std::string& path, bool hidden) override {
        const size_t slash = path.find_last_of('/');
        const std::string name = slash == std::string::npos || slash == 0 ? path : path.substr(slash + 1);
        texts.push_back(std::string(hidden ? "OpenKolvDocumentHidden " : "OpenKolvDocument ") + Quote(name) + " " +
                        Quote(path));
        documentOpen = true;
    }

    void clear() {
        texts.clear();
        writes.clear();
    }

    std::vector<std::string> texts;                       // every text, in order
    std::vector<std::pair<std::string, int32_t>> writes;  // the writes as (item, value)
    std::map<std::string, std::string> values;            // what reads of an item answer
    bool documentOpen = true;
};

}  // namespace peqtest
