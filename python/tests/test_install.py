# SPDX-License-Identifier: LGPL-2.1-or-later
"""The install of the Python modules, as docs/python.md shows it: its ```sh
block runs with HOME in a folder of the test's own, beside a link named
build to this build, so that the modules come from
$HOME/vessaro/lib/python3/dist-packages, found through the PYTHONPATH line
of the page. Then the packages of both generations and cgsim load from
there, each in a process of its own, with their type stubs."""

import os
import pathlib
import re
import subprocess
import sys

SOURCE = pathlib.Path(os.environ["VESSARO_SOURCE_DIR"])
BUILD = pathlib.Path(os.environ["VESSARO_BUILD_DIR"])


def names(folder):
    return {path.name for path in folder.iterdir()}


def test_the_install_block_of_the_page(tmp_path):
    page = (SOURCE / "docs" / "python.md").read_text()
    block = re.search(r"## Install\n.*?```sh\n(.*?)```", page, re.S).group(1)
    assert "PYTHONPATH=$HOME/vessaro/lib/python3/dist-packages" in block
    (tmp_path / "build").symlink_to(BUILD)
    env = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    env["HOME"] = str(tmp_path)
    result = subprocess.run(["bash", "-euc", block], cwd=tmp_path, env=env,
                            capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "class CVessaro" in result.stdout

    installed = tmp_path / "vessaro" / "lib" / "python3" / "dist-packages"
    # A package each over its extension module, with its stub; the Python
    # they share.
    assert names(installed) == {"vessaro1", "vessaro2", "cgsim", "_vessaro"}
    for package in ("vessaro1", "vessaro2", "cgsim"):
        files = names(installed / package)
        assert {"__init__.py", "__init__.pyi", "py.typed"} <= files, files
        assert any(n.startswith(f"_{package}.cpython-") and n.endswith(".so") for n in files), files
    assert {"__init__.py", "frames.py", "loading.py"} <= names(installed / "_vessaro")
    env["PYTHONPATH"] = str(installed)
    env["VESSARO_SETTINGS_DIR"] = str(tmp_path)
    for module in ("vessaro1", "vessaro2"):
        code = f"import cgsim, {module}; print({module}.__file__)"
        result = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True,
                                text=True, timeout=60)
        assert result.returncode == 0, result.stderr
        assert result.stdout.startswith(str(installed))
