// The texts dov exchanges with Kolvane, without any link: quoting of values in Tcl texts, the
// file name of a document path, and reading Kolvane's replies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dov {

// A value placed between double quotes in a Tcl text: backslash, double quote, "$" and "[" get a
// backslash in front, so that Tcl substitutes nothing; "~" becomes "\x7e", which Tcl turns back,
// because Kolvane joins chunks at the first "~" it holds.
std::string QuoteTclValue(std::string_view value);
// The file name dov sends first when opening a document: the part after the last separator
// ("/" or "\"), or the whole path when it has none or only one as its first character.
std::string DocumentFileName(std::string_view path);

// A text as it travels: chunks of 200 characters, each but the last followed by "~", at which
// Kolvane joins them; none for an empty text.
std::vector<std::string> ChunkText(std::string_view text);

// The value in a reply to ReadWatchItem's text: the signed decimal number after the reply's first
// double quote (at a position above 0). Nothing when there is no such quote or number, or the
// number does not fit 32 bits.
std::optional<int32_t> ParseWatchItemReply(std::string_view reply);
// Whether a reply to DocumentExists' text says that the document exists: only a non-empty reply
// that begins with "O" ("Ok.") says it does not; an empty reply or a failed wait counts as exists.
bool DocumentExistsFromReply(std::string_view reply, bool failed);

}  // namespace dov
