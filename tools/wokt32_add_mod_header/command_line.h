// The module header tool's command line and its help text.
#pragma once

#include "tools/wokt32_add_mod_header/module_config.h"

#include <string>
#include <vector>

namespace addmodheader {

inline constexpr const char* kBanner = "wokt32_add_mod_header - 2.0.0.2008";
inline constexpr const char* kLegalNotice = "(c) Tarvelin. All rights reserved.";

// Handles the arguments after the program name: options into options, the module name,
// version and build into config, file names into options.files. Ends the run on an unknown
// option or an option whose value is missing.
void parseCommandLine(const std::vector<std::string>& args, Options& options, ModuleConfig& config);

// The help text: 90 lines, each padded with blanks to 116 characters and ended by LF.
std::string helpText();

}  // namespace addmodheader
