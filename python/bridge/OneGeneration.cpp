// SPDX-License-Identifier: LGPL-2.1-or-later
#include "OneGeneration.h"

#include <dlfcn.h>

#include <pybind11/pybind11.h>

#include <string>

namespace py = pybind11;

namespace vessaro::python {

void RefuseBesideOtherGeneration(const char* module, const char* otherModule,
                                 const char* otherLibrary) {
  // The library, not the Python module: it stays loaded when the module is
  // taken out of sys.modules, and a host may have loaded it by other means.
  void* loaded = dlopen(otherLibrary, RTLD_LAZY | RTLD_NOLOAD);
  if (loaded == nullptr) return;
  dlclose(loaded);
  throw py::import_error(
      std::string("cannot import ") + module + ": " + otherModule + " (" + otherLibrary +
      ") is loaded in this process. The two generations are alternatives that drive the same "
      "cards; a process uses one of them. Import only one, or run the other generation in a "
      "process of its own (for example with multiprocessing).");
}

}  // namespace vessaro::python
