// Kolvane's DDE service: pieces collected per conversation, complete texts run in the interpreter,
// the server plugged into the kit's event loop.
#include "kolvane/items/script/dde_service.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kolvane/framework/app/signal_end.h"
#include "kolvane/items/script/script_context.h"
#include "kolvane/items/script/tcl_binding.h"
#include "platform/kit/app.h"
#include "platform/win/paths.h"

namespace kolv {

namespace {

constexpr std::size_t kReplyLimit = 16383;

// The kit's loop as the server's descriptor watcher.
class KitFdWatcher : public dde::FdWatcher {
public:
    int watch(int fd, short events, Callback fn) override {
        kit::App* app = kit::App::current();
        return app ? app->watchFd(fd, events, std::move(fn)) : -1;
    }
    void unwatch(int watchId) override {
        if (kit::App* app = kit::App::current(); app && watchId >= 0) app->unwatchFd(watchId);
    }
};

struct Service {
    KitFdWatcher watcher;
    KolvaneDdeHandler handler;
    dde::Server server{kDdeServiceName, kDdeTopic, handler, watcher};
};

std::unique_ptr<Service> gService;

}  // namespace

std::string runDdeRequest(const std::string& text) {
    if (!tclReady()) return "Error: no Tcl interpreter.";
    const std::int32_t depth = scriptContextTop();
    if (gTcl.setVar) gTcl.setVar(gTclInterp, "event", "DDERequest", kTclGlobalOnly);
    const int result = gTcl.globalEval(gTclInterp, text.c_str());
    // The stack depth is put back. The current object stays as the text left it, so that a text
    // ending inside a tellObj block leaves its object current for the next text of any client
    // (until a push or pop sets it again; a deleted object is forgotten). A text that arrived
    // while a script runs (a progress window keeps the loop going) gives that script its own
    // object back instead.
    BaseObj* const left = gScriptContext;
    const std::int32_t leftFlags = gScriptContextFlags;
    restoreScriptContext(depth);
    if (depth < 0) {
        gScriptContext = left;
        gScriptContextFlags = leftFlags;
    }
    if (result != kTclError) return "Ok.";
    const std::string message = tclResult();
    const std::string reply = message.empty() ? "Error executing the script" : "Error: " + message + ".";
    return reply.substr(0, kReplyLimit);
}

std::optional<std::string> KolvaneDdeHandler::request(dde::ConnectionId connection, std::string_view item) {
    const std::string tooLong = "Error: text longer than " + std::to_string(kDdeTextLimit) + " characters dropped.";
    const bool more = !item.empty() && item.back() == '~';
    if (dropping_.contains(connection)) {
        // The rest of a dropped text: run as a text of its own, a tail would do what its sender
        // never meant (a line out of a comment, for one).
        if (!more) dropping_.erase(connection);
        return tooLong;
    }
    std::string& text = collected_[connection];
    // A piece continues the text over the "~" of the previous one.
    if (!text.empty() && text.back() == '~') {
        text.pop_back();
    } else {
        text.clear();
    }
    if (text.size() + item.size() > kDdeTextLimit) {
        // Cut, the text would run as something else than was sent: it is dropped whole.
        collected_.erase(connection);
        if (more) dropping_.insert(connection);
        return tooLong;
    }
    text.append(item);
    if (!text.empty() && text.back() == '~') return std::string("OK.");
    const std::string complete = std::move(text);
    collected_.erase(connection);
    return runDdeRequest(complete);
}

int startDdeService() {
    if (gService) return 0;
    auto service = std::make_unique<Service>();
    if (const int error = service->server.start()) {
        // Named, so that the user knows which folder to put right.
        std::fprintf(stderr, "Kolvane: no DDE service: %s: %s%s\n", win::userRuntimeDirPath().c_str(),
                     std::strerror(error),
                     error == EACCES ? " (the folder and its dde/ must be yours, mode 0700)" : "");
        return error;
    }
    gService = std::move(service);
    // A second signal ends the process at once; the socket must not outlive it.
    setSignalExitUnlink(gService->server.path());
    return 0;
}

void stopDdeService() {
    setSignalExitUnlink({});
    gService.reset();
}

std::string ddeServicePath() { return gService ? gService->server.path() : std::string(); }

}  // namespace kolv
