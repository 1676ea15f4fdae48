// The framework's program values.
#include "kolvane/framework/document/program_state.h"

namespace kolv {

ProgramState& programState() {
    static ProgramState state;
    return state;
}

}  // namespace kolv
