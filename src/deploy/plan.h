// What may be sent now, decided in one place: the executor asks its plan for work while it has room
// and tells it which steps ended, as ninja's Builder asks Plan::FindWork and reports
// EdgeFinished. The order rules of a run live in its plan; the executor only keeps the wire busy.
#pragma once

#include <cstddef>
#include <optional>

namespace deploy {

class Plan {
 public:
  virtual ~Plan() = default;
  // A step that may start now, which the plan then counts as under way; nullopt when none may
  // until a step under way ends, or when every step has been given.
  virtual std::optional<size_t> FindWork() = 0;
  // Step `step`, under way, has ended.
  virtual void StepFinished(size_t step) = 0;
  // Every step has been given and has ended.
  virtual bool Done() const = 0;
};

// A plan of one step.
class OneStep : public Plan {
 public:
  std::optional<size_t> FindWork() override {
    if (given_) return std::nullopt;
    given_ = true;
    return 0;
  }
  void StepFinished(size_t) override { ended_ = true; }
  bool Done() const override { return ended_; }

 private:
  bool given_ = false;
  bool ended_ = false;
};

}  // namespace deploy
