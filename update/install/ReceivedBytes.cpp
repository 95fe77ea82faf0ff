/*
 * Counts an attempt's bytes and reports only the growth beyond the highest count any attempt
 * reached.
 */
#include "update/install/ReceivedBytes.h"

void ReceivedBytes::Add(uint32_t count) {
    written += count;
    if (written <= maxWritten) return;
    // Example: with maxWritten 500, an attempt reaching 700 reports 200.
    int64_t delta = written - maxWritten;
    maxWritten = written;
    if (onProgress) onProgress(delta);
}
