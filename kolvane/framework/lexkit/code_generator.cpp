// CodeGenerator: the base parse action, which takes nothing from the token.
#include "kolvane/framework/lexkit/code_generator.h"

namespace kolv {

std::uint16_t CodeGenerator::onToken(std::unique_ptr<TokenValue>, const Production*, const ProductionElement*,
                                     std::string* includeName, std::uint16_t* command) {
    if (includeName != nullptr) {
        includeName->clear();
    }
    if (command != nullptr) {
        *command = 0;
    }
    return 0;
}

}  // namespace kolv
