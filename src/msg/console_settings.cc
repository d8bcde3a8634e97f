/*
 * Saves and restores console settings once each, with atomic state changes choosing the one caller
 * that acts.
 */
#include "msg/console_settings.h"

namespace msg {

void ConsoleRestore::Save() {
  int empty = kEmpty;
  if (!state_.compare_exchange_strong(empty, kSaving)) return;
  saved_ = access_.Read();
  // Set after saved_ is filled, so Restore() never applies half-read settings.
  state_ = kSaved;
}

void ConsoleRestore::Restore() {
  int saved = kSaved;
  if (state_.compare_exchange_strong(saved, kRestored)) access_.Apply(saved_);
}

}  // namespace msg
