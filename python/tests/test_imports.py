# SPDX-License-Identifier: LGPL-2.1-or-later
"""Importing the packages: the names they had as modules, their stubs against
what they hold (mypy's stubtest), and a Python they cannot work in, which
must fail the import itself, saying what to do: one without Debian's NumPy
(a virtual environment made without --system-site-packages, or python3 -S,
which leaves out the same dist-packages), and one of another version. Each
case runs in an interpreter of its own."""

import importlib.util
import os
import pathlib
import shutil
import subprocess
import sys
import textwrap

import pytest

BUILT = pathlib.Path(os.environ["PYTHONPATH"].split(os.pathsep)[0])
SOURCE = pathlib.Path(os.environ["VESSARO_SOURCE_DIR"])
FIX = "run /usr/bin/python3, or make the virtual environment with " \
      "/usr/bin/python3 -m venv --system-site-packages."

NAMES = {
    "vessaro1": ["CARD_CAPTURING", "CARD_STOPPED", "ChannelState", "ChannelStatus", "FrameInfo",
                 "Vessaro", "set_message_handler", "set_settings_folder"],
    "vessaro2": ["CARD_CAPTURING", "CARD_STOPPED", "CVessaro", "ChannelState", "ChannelStatus",
                 "FrameInfo", "set_message_handler", "set_settings_folder"],
    "cgsim": ["clear_trace", "deliver_frames", "fail_call", "frames_captured", "get_frame_rate",
              "get_static_memory_size", "remove_card", "reset", "set_frame", "set_frame_rate",
              "set_signal", "set_source_image", "set_static_memory_size", "set_trace_enabled",
              "trace"],
}


def run(python, code, path=(BUILT,), flags=(), cwd=None):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(map(str, path)))
    return subprocess.run([str(python), *flags, "-c", textwrap.dedent(code)], env=env, cwd=cwd,
                          capture_output=True, text=True, timeout=120)


@pytest.mark.parametrize("package", sorted(NAMES))
def test_every_name_stays_and_shows_the_package_as_its_module(package):
    result = run(sys.executable, f"""
        import inspect, {package} as p
        public = sorted(n for n in dir(p) if not n.startswith("_"))
        print(public == sorted(p.__all__), *public)
        print(*sorted({{getattr(p, n).__module__ for n in public if inspect.isclass(getattr(p, n))
                       or callable(getattr(p, n))}}))
        print(bool(p.__doc__) and p.__doc__ == getattr(p, "_{package}").__doc__)
        cls = getattr(p, "CVessaro", getattr(p, "Vessaro", None))
        print(cls is None or inspect.isgeneratorfunction(cls.frames))
    """)
    assert result.returncode == 0, result.stderr
    names, modules, doc, frames = result.stdout.splitlines()
    assert names.split() == ["True", *NAMES[package]]
    assert modules == package
    assert doc == "True"  # help() shows the extension's documentation
    assert frames == "True"


@pytest.mark.parametrize("package", sorted(NAMES))
def test_the_stubs_hold_what_the_package_holds(package, tmp_path):
    if importlib.util.find_spec("mypy") is None:
        pytest.fail("mypy's stubtest is missing: apt-get install python3-mypy (./build.sh does)")
    allowlist = SOURCE / "python" / "stubs" / "stubtest-allowlist.txt"
    flags = ["--allowlist", str(allowlist)] if package != "cgsim" else []
    result = subprocess.run([sys.executable, "-m", "mypy.stubtest", *flags, package],
                            env=dict(os.environ, PYTHONPATH=str(BUILT)), cwd=tmp_path,
                            capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr


@pytest.fixture(scope="module")
def venvs(tmp_path_factory):
    """Two virtual environments of this Python, without pip: one without the
    system's packages, one with them."""
    folder = tmp_path_factory.mktemp("venvs")
    made = {}
    for name, flags in (("bare", []), ("system", ["--system-site-packages"])):
        subprocess.run([sys.executable, "-m", "venv", "--without-pip", *flags, str(folder / name)],
                       check=True, timeout=120)
        made[name] = folder / name / "bin" / "python3"
    return made


@pytest.mark.parametrize("package", ["vessaro1", "vessaro2"])
@pytest.mark.parametrize("python", ["venv", "python3 -S"])
def test_without_numpy_the_import_fails_naming_it_and_the_fix(package, python, venvs):
    interpreter, flags = (venvs["bare"], []) if python == "venv" else (sys.executable, ["-S"])
    result = run(interpreter, f"import {package}", flags=flags)
    assert result.returncode == 1
    last = result.stderr.strip().splitlines()[-1]
    assert last == (f"ModuleNotFoundError: {package} needs NumPy, which this Python "
                    f"({interpreter}, {sys.version.split()[0]}) cannot import: No module named "
                    f"'numpy'. {package} is built for Debian's /usr/bin/python3 and its "
                    f"python3-numpy: {FIX}"), result.stderr


def test_a_venv_with_the_system_packages_captures(venvs, tmp_path):
    # The fix the message gives, followed.
    (tmp_path / "CardConfig.xml").write_text(
        (SOURCE / "gen2" / "CardConfig.sample.xml").read_text())
    result = run(venvs["system"], """
        import cgsim, vessaro2
        cgsim.reset(4)
        cgsim.set_frame_rate(0)
        with vessaro2.CVessaro(settings_dir=".") as cap:
            cap.init_card()
            cap.capture()
            cgsim.deliver_frames(1, 1)
            print(cap.get_channel_image(0).shape)
    """, cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "(576, 768, 3)\n"


def test_a_package_built_for_another_python_says_so(tmp_path):
    # The package as a Python 3.9 would find it built for 3.11 (or the other
    # way round): its extension's name carries another version.
    shutil.copytree(BUILT / "vessaro2", tmp_path / "vessaro2")
    built = next((tmp_path / "vessaro2").glob("_vessaro2.*.so"))
    other = built.with_name("_vessaro2.cpython-39-x86_64-linux-gnu.so")
    built.rename(other)
    result = run(sys.executable, "import vessaro2", path=[tmp_path, BUILT])
    assert result.returncode == 1
    last = result.stderr.strip().splitlines()[-1]
    assert last.startswith(f"ImportError: vessaro2 is built for another Python: {other.name} "
                           f"does not load in this Python ({sys.executable}, "), result.stderr
    assert last.endswith(f"vessaro2 is built for Debian's /usr/bin/python3: {FIX}")
