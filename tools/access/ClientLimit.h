// SPDX-License-Identifier: LGPL-2.1-or-later
// One limit on the clients of a process, whatever protocol they come by:
// RTSP and HTTP (the browser server's streams) take their places from the
// same ClientLimit, so --max-clients bounds them together. A place is a
// ClientLimit::Place, given back when it is destroyed.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <optional>

namespace vessaro::access {

enum class Protocol { kRtsp, kHttp };
inline constexpr size_t kProtocolCount = 2;

/// The default of --max-clients.
inline constexpr int kDefaultMaxClients = 32;

class ClientLimit {
 public:
  /// A place taken; move-only; gives the place back when destroyed (or
  /// when moved into another Place). Borrows its ClientLimit, which must
  /// outlive it.
  class Place {
   public:
    Place(Place&& other) noexcept;
    Place& operator=(Place&& other) noexcept;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place();

   private:
    friend class ClientLimit;
    Place(ClientLimit* limit, Protocol protocol) : limit_(limit), protocol_(protocol) {}
    ClientLimit* limit_;  ///< borrowed; null once given back or moved from
    Protocol protocol_;
  };

  /// `maximum` places in all (at least 1).
  explicit ClientLimit(int maximum);
  ClientLimit(const ClientLimit&) = delete;
  ClientLimit& operator=(const ClientLimit&) = delete;

  /// A place for one client of `protocol`, or nullopt when every place is
  /// taken (the server then answers 503). Thread: any.
  std::optional<Place> TryTake(Protocol protocol);

  /// The places taken now, in all or by one protocol (for the logs and the
  /// metrics). Thread: any.
  int Taken() const;
  int Taken(Protocol protocol) const;
  int Maximum() const { return maximum_; }

 private:
  void GiveBack(Protocol protocol);

  const int maximum_;
  mutable std::mutex mutex_;                 ///< guards taken_
  std::array<int, kProtocolCount> taken_{};  ///< places taken, by protocol
};

}  // namespace vessaro::access
