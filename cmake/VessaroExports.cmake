# SPDX-License-Identifier: LGPL-2.1-or-later
# vessaro_exports(<target> <version script>): the shared library exports the
# names its version script lists and nothing else. Hidden visibility already
# keeps our own internals in; the script also keeps in the standard library's
# template code the compiler emits with vague linkage, so that the exported
# set is the public interface alone and a package's symbols file can list it.
function(vessaro_exports target script)
  get_filename_component(script "${script}" ABSOLUTE)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${script}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${script}")
endfunction()
