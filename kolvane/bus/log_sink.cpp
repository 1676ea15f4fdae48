// The log sink in use and the message procedure of interface libraries.
#include "kolvane/bus/log_sink.h"

namespace kolv {

I2CLogSink* gLogSink = nullptr;

void logMessageProc(const char* text) {
    if (gLogSink != nullptr && text != nullptr) {
        gLogSink->addLine(nullptr, text, 0);
    }
}

}  // namespace kolv
