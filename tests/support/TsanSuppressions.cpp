// SPDX-License-Identifier: LGPL-2.1-or-later
// Linked into the test programs that read or write picture files.
//
// OpenCV's image codecs register GDAL's decoder on their first use, and
// GDAL's start-up takes two of its own locks in both orders (on one thread),
// which ThreadSanitizer reports as a potential deadlock inside libgdal. It is
// not the simulator's, and no other report is hidden by this.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  return "deadlock:libgdal.so\n";
}
