// CodeGenerator: the receiver of a parse, called once before it, once per parse action and once
// after it; it owns the tokens it is handed and may ask the lexer for includes and conditionals.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kolvane/framework/lexkit/lexer.h"

namespace kolv {

struct Production;
struct ProductionElement;

class CodeGenerator {
public:
    virtual ~CodeGenerator() = default;

    // Before a parse.
    virtual std::uint16_t begin() { return 0; }
    // One parse action: a token that is part of the parse (null after a completed
    // sub-production), the production and element that took it. The generator may fill
    // includeName with a file to read next, or command with a ConditionalCommand for the lexer.
    // A nonzero result ends the parse with that code.
    virtual std::uint16_t onToken(std::unique_ptr<TokenValue> token, const Production* production,
                                  const ProductionElement* element, std::string* includeName, std::uint16_t* command);
    // After a parse, whatever its result.
    virtual std::uint16_t end() { return 0; }
};

}  // namespace kolv
