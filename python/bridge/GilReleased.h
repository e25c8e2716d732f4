// SPDX-License-Identifier: LGPL-2.1-or-later
// Releases the GIL for the life of a scope, like pybind11::gil_scoped_release,
// but may let a thread end while it takes the GIL back.
//
// A thread that takes the GIL back once the interpreter is finalising (a
// daemon thread in wait_frame when the program ends) is ended by Python with
// pthread_exit, which unwinds the thread's stack. pybind11's guard takes the
// GIL back in a noexcept destructor, where that unwinding ends the process
// (std::terminate); this one lets it pass on to pybind11, which lets it
// through.
#pragma once

#include <Python.h>

namespace vessaro::python {

class GilReleased {
 public:
  GilReleased() : state_(PyEval_SaveThread()) {}
  ~GilReleased() noexcept(false) { PyEval_RestoreThread(state_); }
  GilReleased(const GilReleased&) = delete;
  GilReleased& operator=(const GilReleased&) = delete;

 private:
  PyThreadState* state_;
};

}  // namespace vessaro::python
