// The fast reader of the release log's common shape: an array of objects whose keys and values
// are all texts written without escapes, as the release tool writes them. It reads such a log at
// memory speed and decides nothing else: whatever it cannot read with certainty, a fault included,
// it leaves to the exact reader, which alone words faults and judges unusual texts.
#pragma once

#include <string_view>
#include <vector>

#include "releaselog/release_log.h"

namespace releaselog {

// Reads `bytes` when they are a JSON array, possibly empty, of objects whose members are all texts
// without escapes (UTF-8 well formed, no control character), with JSON white space anywhere
// between tokens and nothing after the array. Then appends the entries to *entries, viewing
// `bytes`, by the log's rules (keys in any ASCII letter case, the later of repeated keys counts,
// other keys ignored), and returns true. Otherwise returns false: the text may still be a valid
// log, and what was appended to *entries is to be discarded.
bool ScanCommonReleaseLog(std::string_view bytes, std::vector<LogRelease>* entries);

}  // namespace releaselog
