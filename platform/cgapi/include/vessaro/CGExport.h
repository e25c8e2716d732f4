// SPDX-License-Identifier: LGPL-2.1-or-later
// Symbol export of the card SDK's C calls, for every implementation of
// <vessaro/CGVideo.h> and <vessaro/CGVidEx.h> (and the simulator's own
// <vessaro/CGSim.h>).
#pragma once

#if defined(_WIN32)
#define CG_API __declspec(dllexport)
#else
#define CG_API __attribute__((visibility("default")))
#endif
