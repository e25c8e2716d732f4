// SPDX-License-Identifier: LGPL-2.1-or-later
// Which processes hold a device open, as /proc shows them: for the message
// of a card whose device another program streams from (EBUSY). Pure over a
// folder laid out as /proc is, so that tests hand in a tree of their own.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vessaro::cgv4l2 {

/// One process with the device open.
struct DeviceHolder {
  int pid = 0;
  std::string name;   ///< its comm, non-printable bytes as '?'; empty when unreadable
  bool self = false;  ///< this process (through another descriptor than the card's)
};

/// What a search found.
struct HolderSearch {
  std::vector<DeviceHolder> holders;  ///< by process number
  int unreadable = 0;  ///< processes whose open files could not be looked into
  bool cut = false;    ///< a bound ended the search early
  int linksRead = 0;   ///< descriptors looked at
};

/// How far a search goes: the whole of it stays within a few milliseconds.
struct HolderBounds {
  int maxProcesses = 32768;  ///< process folders looked into
  int maxLinks = 65536;      ///< descriptors looked at, over all processes
  size_t maxHolders = 4;     ///< holders named
};

/// Looks through `procRoot`/<pid>/fd/* for links to the file at `device`
/// (its path as given, or with its symbolic links resolved), without
/// following any of them: a descriptor of a hung network file never blocks
/// the search. Process `selfPid`'s descriptor `ownFd` (the card's own, -1
/// for none) is not a holder. Reads `procRoot`/<pid>/comm for the names.
/// Thread: any.
HolderSearch FindHolders(const std::string& procRoot, const std::string& device, int selfPid,
                         int ownFd, const HolderBounds& bounds = {});

/// One sentence for a message: the device and who holds it ("/dev/video0 is
/// open in process 812 (vessaro2-grab); stop that program, or choose another
/// card."), or that no process this user can see does, and how to find out.
std::string DescribeHolders(const std::string& device, const HolderSearch& search);

}  // namespace vessaro::cgv4l2
