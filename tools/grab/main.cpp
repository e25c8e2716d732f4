// SPDX-License-Identifier: LGPL-2.1-or-later
// vessaro1-grab and vessaro2-grab: this file is built into each, with the
// adapter of its generation (Generation1.cpp or Generation2.cpp).
#include <unistd.h>

#include <iostream>

#include "GrabRun.h"

int main(int argc, char** argv) {
  using namespace vessaro::grab;
  return RunGrab(ThisGeneration(), argc, argv, std::cout, std::cerr, isatty(STDOUT_FILENO) != 0);
}
