// For the models of the JSON fuzz targets: noticing, while nlohmann's DOM parser reads a file,
// whether an object repeats a key. The readers keep the last of repeated keys in file order, which
// the DOM, holding one value per key, cannot show, so the models leave such files undecided.
#pragma once

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "lib/ascii.h"

namespace qvfuzz {

// Watches the objects at depth `depth` when the top-level value opens with `top_start`
// (object_start or array_start); keys are compared with ASCII letter case disregarded, as the
// readers match them. Pass Callback() to the parse; then repeated() tells.
class RepeatedKeyWatch {
 public:
  using Json = nlohmann::ordered_json;

  RepeatedKeyWatch(Json::parse_event_t top_start, int depth)
      : top_start_(top_start), depth_(depth) {}

  // The callback holds a pointer to this watch, which must outlive the parse.
  Json::parser_callback_t Callback() {
    return [this](int depth, Json::parse_event_t event, Json& parsed) {
      if (depth == 0 && event == top_start_) in_top_ = true;
      if (depth == depth_ - 1 && event == Json::parse_event_t::object_start) keys_.clear();
      if (in_top_ && depth == depth_ && event == Json::parse_event_t::key &&
          !keys_.insert(lib::AsciiLower(parsed.get_ref<const std::string&>())).second) {
        repeated_ = true;
      }
      return true;
    };
  }

  bool repeated() const { return repeated_; }

 private:
  Json::parse_event_t top_start_;
  int depth_;
  bool in_top_ = false;
  bool repeated_ = false;
  std::set<std::string> keys_;  // of the object being read
};

}  // namespace qvfuzz
