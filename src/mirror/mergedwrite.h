#pragma once

#include "mirror/savejob.h"

#include <atomic>

class RegionWriter;

// Writes a save job's bytes into its file, merged with whatever another
// program wrote there since the base, through the region writer, whose
// journal keeps the file whole should the program die meanwhile. What
// another program appends during the write is taken in after the bytes and
// told as a merge. Touches nothing but the file: it runs on the writer's
// thread. Once `stop` is set a large write stops between its parts and no
// new attempt starts.
SaveOutcome writeJob(const SaveJob &job, RegionWriter &writer, const std::atomic_bool &stop);
