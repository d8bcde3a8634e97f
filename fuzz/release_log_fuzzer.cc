// Fuzz target for the reader of the release log. Besides crashes, hangs and leaks it checks the
// reader against a model of its rules built on nlohmann's DOM parser: the same logs are accepted,
// an accepted log gives the same entries in the same order, a rejected one leaves the caller's
// list alone and names a place inside the file.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "json_model.h"
#include "lib/ascii.h"
#include "log_entries.h"
#include "releaselog/reader.h"
#include "releaselog/release_log.h"

namespace {

using qvfuzz::SameEntries;
using qvfuzz::ShowEntries;
using releaselog::LogRelease;
using Json = nlohmann::ordered_json;

using qvfuzz::Model;

// What the rules say about `bytes`; kUnknown when an entry repeats a key, which the DOM cannot
// show in order.
Model expect(std::string_view bytes, std::vector<LogRelease>* want,
             releaselog::DecodedTexts* texts) {
  Json doc;
  if (std::optional<Model> decided =
          qvfuzz::StartModel(bytes, Json::parse_event_t::array_start, 2, &doc)) {
    return *decided;
  }
  if (!doc.is_array()) return Model::kReject;
  for (const Json& element : doc) {
    LogRelease entry;
    if (!element.is_null()) {
      if (!element.is_object()) return Model::kReject;
      for (const auto& [key, value] : element.items()) {
        const std::string k = lib::AsciiLower(key);
        if (k != "path" && k != "md5f") continue;
        if (value.is_null()) continue;
        if (!value.is_string()) return Model::kReject;
        (k == "path" ? entry.Path : entry.MD5f) = texts->emplace_back(value.get<std::string>());
      }
    }
    want->push_back(std::move(entry));
  }
  return Model::kAccept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<LogRelease> before = {{"kept", "0123"}};
  std::vector<LogRelease> entries = before;
  releaselog::DecodedTexts decoded;
  std::string err;
  const bool ok = releaselog::ParseReleaseLog(bytes, &entries, &decoded, &err);

  if (!ok) {
    qvfuzz::CheckErrorText(bytes, err);
    QV_FUZZ_CHECK(SameEntries(entries, before),
                  "a rejected log changed the list to " + ShowEntries(entries));
    if (err.rfind("syntax error at line ", 0) == 0) {
      qvfuzz::CheckPlace(bytes, err, 0, sizeof("syntax error at line ") - 1);
    } else if (err.rfind("entry ", 0) == 0) {
      // "entry N at line L: ..." or "entry N ("key") at line L: ...", the key being any text.
      const size_t quoted = err.rfind("\") at line ");
      if (quoted != std::string::npos) {
        qvfuzz::CheckPlace(bytes, err, quoted, sizeof("\") at line ") - 1);
      } else {
        qvfuzz::CheckPlace(bytes, err, err.find(" at line "), sizeof(" at line ") - 1);
      }
    }
  }

  std::vector<LogRelease> want;
  releaselog::DecodedTexts want_texts;
  switch (expect(bytes, &want, &want_texts)) {
    case Model::kUnknown:
      break;
    case Model::kAccept:
      QV_FUZZ_CHECK(ok, "the rules accept the log, the reader says: " + err);
      QV_FUZZ_CHECK(SameEntries(entries, want),
                    "read " + ShowEntries(entries) + ", the rules give " + ShowEntries(want));
      break;
    case Model::kReject:
      QV_FUZZ_CHECK(!ok, "the rules reject the log, the reader read " + ShowEntries(entries));
      break;
  }
  return 0;
}
