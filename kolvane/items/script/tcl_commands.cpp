// Built-in commands of the binding: `static` declares a script-static variable of the innermost
// running script.
#include "kolvane/items/script/tcl_commands.h"

#include <string>

#include "kolv/error_codes.h"
#include "kolvane/framework/app/report_error.h"
#include "kolvane/items/script/script_context.h"
#include "kolvane/items/script/tcl_binding.h"
#include "kolvane/items/script/tcl_script_obj.h"

namespace kolv {

namespace {

int staticCommand(void*, Tcl_Interp*, int argc, const char* argv[]) {
    TclScriptObj* script = innermostScript();
    if (!script) {
        tclSetResult("no active script found");
        return kTclError;
    }
    if (argc < 2 || !argv[1] || !*argv[1]) {
        tclSetResult("Wrong number of arguments");
        return kTclError;
    }
    const std::string initial = argc > 2 && argv[2] ? argv[2] : "0";
    if (const std::uint16_t rc = script->addStatic(argv[1], initial)) {
        char text[256] = {};
        applicationErrorText(rc, text, sizeof text);
        tclSetResult(("can't add static variable: " + std::string(text)).substr(0, 255 + 27));
        return kTclError;
    }
    tclSetResult("");
    return kTclOk;
}

}  // namespace

void registerBuiltinCommands() { tclCreateCommand("static", staticCommand); }

}  // namespace kolv
