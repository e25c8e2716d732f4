// SPDX-License-Identifier: LGPL-2.1-or-later
// What CGGetCardInfo tells about a simulated card.
#pragma once

#include <vessaro/CGCardInfo.h>

namespace vessaro::cgsim {

/// Camera inputs of every simulated card, "Camera 0" to "Camera 3". The
/// simulator stores any video source and index; these are the inputs a
/// listing shows and that the card's source and index are matched against.
inline constexpr int kSimulatedInputs = 4;

/// The record of simulated card `number`: device "simulated", driver and
/// bus "cgsim", the inputs above with the one that `videoSource` and
/// `sourceIndex` (as last programmed) select as the current one (-1 when
/// they name none), `signal` (as CGSimSetSignal left it), and the
/// seven card formats, each at any size from 1 to 4096 a side. Every field
/// of `info` is written. Thread: any.
void DescribeSimulatedCard(int number, int videoSource, int sourceIndex, bool signal,
                           tagCG_CARD_INFO& info);

}  // namespace vessaro::cgsim
