// SPDX-License-Identifier: LGPL-2.1-or-later
// What both example hosts need besides the library: a message handler that
// counts the boxes, and a wait for the simulated cards' first frames.
#pragma once

#include <chrono>
#include <cstdio>
#include <thread>

#include <vessaro/CGSim.h>
#include <vessaro/MessageHandler.h>

static int messageBoxes = 0;

// Every message box of the library comes here, on the thread that ran into
// the problem; the library waits until this returns.
static void showMessage(const char* caption, const char* text) {
  ++messageBoxes;
  std::fprintf(stderr, "message box: %s: %s\n", caption, text);
}

// Waits up to 5 s until the simulated card `cardNumber` (from 1) has captured
// `frames` frames since the simulator started.
static bool waitForFrames(int cardNumber, long long frames) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (CGSimFramesCaptured(cardNumber) < frames) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}
