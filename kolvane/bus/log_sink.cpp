// The log sink in use and the message procedure of interface libraries.
#include "kolvane/bus/log_sink.h"
#include "kolvane/bus/bus_state.h"

namespace kolv {

void logMessageProc(const char* text) {
    if (busState().logSink != nullptr && text != nullptr) {
        busState().logSink->addLine(nullptr, text, 0);
    }
}

}  // namespace kolv
