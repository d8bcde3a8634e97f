// The text of a release log as the tool writes it: the same bytes for the same entries, so that a
// log rebuilt from an unchanged tree is identical to the one deployed before.
#pragma once

#include <string>
#include <vector>

#include "releaselog/release_log.h"

namespace releaselog {

// The log of `entries`: a JSON array with one object {"path", "md5f"} per entry in the given
// order, indented by one tab per level like the configuration template, no final line feed. Each
// text must be valid UTF-8; returns false with the reason in *err otherwise.
bool LogText(const std::vector<LogRelease>& entries, std::string* text, std::string* err);

}  // namespace releaselog
