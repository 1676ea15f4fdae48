// The name filters of the kit's file dialogs.
#include "platform/kit/dialogs.h"
#include "platform/ground/no_case.h"

#include <algorithm>
#include <cctype>

namespace kit {

namespace {

// Turns a file type string into the name filters of a file dialog, by splitting it into tokens,
// reducing each to a bare extension and joining the usable ones into one named pattern list.
constexpr const char* kAllFiles = "All files (*)";

// Characters an extension may hold in a filter: others would end the pattern list or start a
// pattern of their own.
bool usable(const std::string& extension) {
    return !extension.empty() && std::all_of(extension.begin(), extension.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '+' || c == '~' || c == '.';
    });
}

}  // namespace

std::vector<std::string> fileDialogFilters(const std::string& type, const std::string& label) {
    std::vector<std::string> extensions;
    bool all = false;
    std::string token;
    auto take = [&] {
        std::string t = token;
        token.clear();
        // Neighbouring separators, as in "txt; md", produce empty tokens.
        if (t.empty()) return;
        if (t == "*" || t == "*.*") {
            all = true;
            return;
        }
        // Both "*.tar.gz" and ".tar.gz" become "tar.gz"; "*gz" keeps its star and is refused by
        // usable().
        if (t.rfind("*.", 0) == 0) t.erase(0, 2);
        else if (t.front() == '.')
            t.erase(0, 1);
        if (!usable(t)) return;
        // Extensions differing only in case count as one, and the first spelling stays.
        if (std::none_of(extensions.begin(), extensions.end(),
                         [&](const std::string& e) { return ground::equalsNoCase(e, t); }))
            extensions.push_back(t);
    };
    for (char c : type) {
        if (c == ';' || c == ',' || std::isspace(static_cast<unsigned char>(c))) take();
        else
            token += c;
    }
    // The last token has no separator after it.
    take();
    // A wildcard wins over named extensions: "txt;*" gives the all-files filter alone.
    if (extensions.empty() || all) return {kAllFiles};
    std::string name = label;
    if (name.empty()) {
        for (const std::string& e : extensions) {
            if (!name.empty()) name += ", ";
            for (char c : e) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        name += " files";
    }
    std::string patterns;
    for (const std::string& e : extensions) patterns += (patterns.empty() ? "*." : " *.") + e;
    // Without a label, "txt;*.md,TXT" gives "TXT, MD files (*.txt *.md)" first.
    return {name + " (" + patterns + ")", kAllFiles};
}

}  // namespace kit
