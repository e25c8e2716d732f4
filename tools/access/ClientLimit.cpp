// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ClientLimit.h"

#include <utility>

namespace vessaro::access {

// The moved-from Place is left with a null limit_, so its destructor gives nothing back and the
// count drops only once.
ClientLimit::Place::Place(Place&& other) noexcept
    : limit_(std::exchange(other.limit_, nullptr)), protocol_(other.protocol_) {}

ClientLimit::Place& ClientLimit::Place::operator=(Place&& other) noexcept {
  if (this != &other) {
    // A place this one already holds is given back before it takes over the other; otherwise that
    // count would never drop.
    if (limit_) limit_->GiveBack(protocol_);
    limit_ = std::exchange(other.limit_, nullptr);
    protocol_ = other.protocol_;
  }
  return *this;
}

ClientLimit::Place::~Place() {
  if (limit_) limit_->GiveBack(protocol_);
}

ClientLimit::ClientLimit(int maximum) : maximum_(maximum < 1 ? 1 : maximum) {}

// The sum covers every protocol under one lock: with a maximum of 32 and 20 RTSP plus 12 HTTP
// places taken, either protocol gets nullopt, and two threads cannot both take the last place.
std::optional<ClientLimit::Place> ClientLimit::TryTake(Protocol protocol) {
  std::lock_guard<std::mutex> lock(mutex_);
  int all = 0;
  for (const int count : taken_) all += count;
  if (all >= maximum_) return std::nullopt;
  ++taken_[static_cast<size_t>(protocol)];
  return Place(this, protocol);
}

int ClientLimit::Taken() const {
  std::lock_guard<std::mutex> lock(mutex_);
  int all = 0;
  for (const int count : taken_) all += count;
  return all;
}

int ClientLimit::Taken(Protocol protocol) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return taken_[static_cast<size_t>(protocol)];
}

// Called only by Place, under the same mutex as TryTake.
void ClientLimit::GiveBack(Protocol protocol) {
  std::lock_guard<std::mutex> lock(mutex_);
  --taken_[static_cast<size_t>(protocol)];
}

}  // namespace vessaro::access
