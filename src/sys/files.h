// Small routines on local files: whole-file reads, the JSON writer of the configuration template,
// the size of a release directory, and the text of a failed system call.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace sys {

// "<op> <path>: <reason>", the reason being the system's text for `errnum` in lower case, e.g.
// "open /srv/a.css: no such file or directory".
std::string SystemError(std::string_view op, std::string_view path, int errnum);

// Returns false when the status of `path` cannot be read (following links). Otherwise returns
// true with the file's content in *content; a failure to open or read it then leaves *content
// with what was read before, often nothing.
bool ReadFile(const std::string& path, std::string* content);

// Writes `data` as JSON indented by one tab per level, without a final line feed, creating the
// file with mode 0600 or truncating it. On failure returns false with *what naming the step
// ("MarshalIndent(sys)" or "WriteFile(sys)") and the reason in *err.
bool WriteJsonFile(const nlohmann::ordered_json& data, const std::string& path, std::string* what,
                   std::string* err);

// As WriteJsonFile; a failure ends the run in the stop for that step.
void WriteJsonFileIndent(const nlohmann::ordered_json& data, const std::string& path);

// The total size of the files under `path` (symbolic links not followed) as " (<N> MB)" with N in
// whole mebibytes, or the empty text below one mebibyte. A failure ends the walk and the total
// counted until then is used.
std::string DirSizeMB(const std::string& path);

// The bytes counted by DirSizeMB.
int64_t TreeBytes(const std::string& path);

}  // namespace sys
