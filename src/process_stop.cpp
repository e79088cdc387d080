// The stop, the same on every system: find the program, ask it to end, wait
// the grace, end by force what still runs, wait for that, and say what
// happened; over the primitives of process_tree.h.
#include "clock.h"
#include "process_tree.h"

ProgramStop StopProgram(const RecordedProgram& recorded, unsigned graceSeconds) {
    SystemError error = 0;
    const HeldProgram program = FindRunningProgram(recorded, error);
    if (!program) {
        return {error, false, false};
    }
    bool asked = false;
    if (const SystemError refused = AskToEnd(*program, asked)) {
        return {refused, false, false};  // nothing was signalled
    }
    const long long grace = asked ? graceSeconds * 1000LL : 0;
    ProgramStop stop;
    if (AwaitGone(*program, BootMilliseconds() + grace)) {
        return stop;
    }
    stop.forced = EndByForce(*program);
    stop.survived = !AwaitGone(*program, BootMilliseconds() + FORCED_END_WAIT_MS);
    return stop;
}
