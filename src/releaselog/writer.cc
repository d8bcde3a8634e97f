/*
 * Builds the log as an insertion-ordered JSON document, which keeps path ahead of md5f in each
 * object.
 */
#include "releaselog/writer.h"

#include <nlohmann/json.hpp>

namespace releaselog {

bool LogText(const std::vector<LogRelease>& entries, std::string* text, std::string* err) {
  nlohmann::ordered_json log = nlohmann::ordered_json::array();
  for (const LogRelease& entry : entries) {
    log.push_back({{"path", entry.Path}, {"md5f", entry.MD5f}});
  }
  // dump() throws on ill-formed UTF-8 before the assignment happens, so *text keeps its earlier
  // value.
  try {
    *text = log.dump(1, '\t');
  } catch (const nlohmann::json::exception& e) {
    *err = std::string("the log cannot be written as JSON: ") + e.what();
    return false;
  }
  return true;
}

}  // namespace releaselog
