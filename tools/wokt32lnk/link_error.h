// The exception that ends a wokt32lnk run with its message.
#pragma once

#include <stdexcept>
#include <string>

namespace wokt32lnk {

class LinkError : public std::runtime_error {
public:
    explicit LinkError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace wokt32lnk
