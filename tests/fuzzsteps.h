#pragma once

#include <QtGlobal>

// How many edits a randomized test makes. SABLEWICK_FUZZ_STEPS sets fewer
// for a sanitizer build, where each costs many times more.
inline int fuzzSteps()
{
    bool ok = false;
    const int steps = qEnvironmentVariableIntValue("SABLEWICK_FUZZ_STEPS", &ok);
    return ok && steps > 0 ? steps : 3000;
}
