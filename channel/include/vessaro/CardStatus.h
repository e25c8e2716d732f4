// SPDX-License-Identifier: LGPL-2.1-or-later
// Capture state of a Vessaro capture object, as QueryCardStatus reports it.
#pragma once

/// `CardStopped` after construction and whenever snapping is off;
/// `CardCapturing` while it runs. No other value is ever set.
enum CardStatus { CardStopped = 0, CardCapturing = 3 };
