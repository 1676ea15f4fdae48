// The program's end on a signal as the layers that do long work see it. From the signal until the
// end begins, work in progress stops at its next step (a transfer, a data library's next progress
// report), so that the end does not wait for it. The end's own work (the documents' close scripts
// and whatever they call) then runs for a bounded time, after which it stops the same way.
#pragma once

#include <cstdint>

namespace kolv {

// The time the end's own work may take, from the moment the end begins. It is checked between
// transfers and between script commands, so the end takes at most this, plus one transfer that is
// under way (the serial interfaces give a transfer 4 s), plus the teardown: within the 10 s that
// supervisors commonly allow after SIGTERM before they kill.
inline constexpr std::uint32_t kEndWorkMs = 5000;

// Whether work in progress should stop at its next step.
bool endStopsWork();
// Milliseconds the end's own work has left: 0 before the end began and once its time is up.
std::uint32_t endWorkLeftMs();

// The first signal came (safe to call from a signal handler).
void noteEndSignalled();
// The end begins now: work runs again, for kEndWorkMs.
void noteEndBegins();

}  // namespace kolv
