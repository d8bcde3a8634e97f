// What the models of the JSON fuzz targets share: they read a file with nlohmann's DOM parser and
// say what the reader's rules make of it. A file whose object repeats a key is left undecided: the
// readers keep the last of repeated keys in file order, which the DOM, holding one value per key,
// cannot show.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "lib/ascii.h"

namespace qvfuzz {

// What a model says about a file: the reader must accept it, must reject it, or either may be.
enum class Model { kUnknown, kAccept, kReject };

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

// The start of both models. Returns kReject for bytes the readers turn away before parsing or
// that are no JSON, kUnknown when an object at `depth` under a top-level value opened by
// `top_start` repeats a key, and kAccept for null; otherwise nothing, with the document in *doc
// for the model to judge.
inline std::optional<Model> StartModel(std::string_view bytes,
                                       RepeatedKeyWatch::Json::parse_event_t top_start, int depth,
                                       RepeatedKeyWatch::Json* doc) {
  using Json = RepeatedKeyWatch::Json;
  if (RejectedUpFront(bytes)) return Model::kReject;
  RepeatedKeyWatch keys(top_start, depth);
  *doc = Json::parse(bytes.begin(), bytes.end(), keys.Callback(), /*allow_exceptions=*/false);
  if (doc->is_discarded()) return Model::kReject;
  if (keys.repeated()) return Model::kUnknown;
  if (doc->is_null()) return Model::kAccept;
  return std::nullopt;
}

}  // namespace qvfuzz
