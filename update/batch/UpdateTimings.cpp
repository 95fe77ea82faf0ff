/*
 * Keeps one process-wide UpdateTimings at its defaults, which tests may overwrite by copy.
 */
#include "update/batch/UpdateTimings.h"

namespace {
UpdateTimings g_timings;
}

const UpdateTimings& GetUpdateTimings() { return g_timings; }

void OverrideUpdateTimingsForTesting(const UpdateTimings& timings) { g_timings = timings; }
