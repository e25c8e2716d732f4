// SPDX-License-Identifier: LGPL-2.1-or-later
// vessaro-serve: the cameras in a browser, and their health for monitoring.
#include "ServeMain.h"

int main(int argc, char** argv) { return vessaro::serve::RunServe(argc, argv); }
