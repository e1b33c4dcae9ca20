#pragma once

#include "mirror/savejob.h"

#include <atomic>

// Writes a save job's bytes into its file, merged with whatever another
// program wrote there since the base, trying again while the file keeps
// changing under it. Touches nothing but the file: it runs on the writer's
// thread. Once `stop` is set no new attempt starts.
SaveOutcome writeJob(const SaveJob &job, const std::atomic_bool &stop);
