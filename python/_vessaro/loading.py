# SPDX-License-Identifier: LGPL-2.1-or-later
"""How a generation package loads its extension module. The extension needs
NumPy only at the first picture, and loads only in the Python it was built
for: a Python without either fails the import itself, saying what to do,
rather than the first picture."""

import importlib
import importlib.machinery
import pathlib
import sys

# The modules are built for Debian's interpreter, and see NumPy through its
# python3-numpy.
BUILT_FOR = "Debian's /usr/bin/python3"
FIX = ("run /usr/bin/python3, or make the virtual environment with "
       "/usr/bin/python3 -m venv --system-site-packages")


def this_python():
    return f"this Python ({sys.executable or 'no executable'}, {sys.version.split()[0]})"


def load_extension(namespace, needs_numpy=True):
    """Imports the extension module _<package> of the package whose globals
    are ``namespace`` (once NumPy imports, if it ``needs_numpy``), and binds
    the names of the package's __all__ and its __doc__ to the extension's,
    each showing the package as its module. Returns the extension module.
    Raises the error of ``import numpy`` (same class, its text kept) when
    NumPy does not import, and ImportError when the extension is built for
    another Python; each says what the package is built for and what to do."""
    package = namespace["__name__"]
    if needs_numpy:
        try:
            import numpy  # noqa: F401
        except ImportError as error:
            raise type(error)(
                f"{package} needs NumPy, which {this_python()} cannot import: {error}. "
                f"{package} is built for {BUILT_FOR} and its python3-numpy: {FIX}.",
                name=error.name, path=error.path) from error
    extension_name = f"_{package}"
    try:
        extension = importlib.import_module(f".{extension_name}", package)
    except ModuleNotFoundError as error:
        folder = pathlib.Path(namespace["__file__"]).parent
        built = sorted(path.name for path in folder.glob(f"{extension_name}.*.so"))
        if error.name != f"{package}.{extension_name}" or not built:
            raise
        raise ImportError(
            f"{package} is built for another Python: {built[0]} does not load in "
            f"{this_python()}, whose extension modules end in "
            f"{importlib.machinery.EXTENSION_SUFFIXES[0]}. {package} is built for {BUILT_FOR}: "
            f"{FIX}.", name=error.name) from error
    namespace["__doc__"] = extension.__doc__
    for name in namespace["__all__"]:
        value = getattr(extension, name)
        if not isinstance(value, int):
            value.__module__ = package  # vessaro2.CVessaro, not vessaro2._vessaro2.CVessaro
        namespace[name] = value
    return extension
