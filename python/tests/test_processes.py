# SPDX-License-Identifier: LGPL-2.1-or-later
"""What needs interpreters of their own: one generation per process, Ctrl-C
in a wait, and messages from library threads while the interpreter exits."""

import os
import pathlib
import signal
import subprocess
import sys
import textwrap
import time

import pytest

from conftest import card_config


def run(code, folder, **kwargs):
    env = dict(os.environ, VESSARO_SETTINGS_DIR=str(folder))
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], cwd=folder, env=env,
                          capture_output=True, text=True, timeout=120, **kwargs)


@pytest.mark.parametrize("first,second", [("vessaro1", "vessaro2"), ("vessaro2", "vessaro1")])
def test_one_generation_per_process(tmp_path, first, second):
    result = run(f"""
        import cgsim, {first}
        try:
            import {second}
        except ImportError as error:
            print(error)
        else:
            print("imported both")
        """, tmp_path)
    assert result.returncode == 0, result.stderr
    message = result.stdout.strip()
    assert message.startswith(f"cannot import {second}: {first} (lib{first}.so.")
    assert "a process uses one of them" in message


@pytest.mark.parametrize("generation", ["vessaro1", "vessaro2"])
def test_ctrl_c_ends_a_wait(tmp_path, generation):
    if generation == "vessaro2":
        sample = os.path.join(os.environ["VESSARO_SOURCE_DIR"], "gen2", "CardConfig.sample.xml")
        (tmp_path / "CardConfig.xml").write_text(open(sample).read())
    cls = "Vessaro" if generation == "vessaro1" else "CVessaro"
    code = f"""
        import sys, time, cgsim, {generation}
        cgsim.reset(4)
        cgsim.set_frame_rate(0)  # no frame will come
        with {generation}.{cls}() as cap:
            cap.init_card()
            cap.capture()
            print("waiting", flush=True)
            try:
                cap.wait_frame(0)
            except KeyboardInterrupt:
                print("interrupted", flush=True)
        """
    env = dict(os.environ, VESSARO_SETTINGS_DIR=str(tmp_path))
    child = subprocess.Popen([sys.executable, "-c", textwrap.dedent(code)], cwd=tmp_path, env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "waiting\n", child.stderr.read()
        time.sleep(0.3)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=30)
        took = time.monotonic() - sent
    finally:
        child.kill()
    assert child.returncode == 0, err
    assert out == "interrupted\n"
    # A slice of the wait is a tenth of a second; a loaded machine may add
    # some, never seconds.
    assert took < 3, f"Ctrl-C took {took:.2f} s"


@pytest.mark.parametrize("generation", ["vessaro1", "vessaro2"])
def test_messages_while_the_interpreter_exits(tmp_path, generation):
    if generation == "vessaro2":
        sample = os.path.join(os.environ["VESSARO_SOURCE_DIR"], "gen2", "CardConfig.sample.xml")
        (tmp_path / "CardConfig.xml").write_text(open(sample).read())
    cls = "Vessaro" if generation == "vessaro1" else "CVessaro"
    # The object stays open, snapping at 200 frames a second, while a daemon
    # thread unplugs its cards: their messages come from snap threads as the
    # interpreter exits. Exit must close the object and end cleanly.
    code = f"""
        import random, sys, threading, time, cgsim, {generation}
        cgsim.reset(4)
        cgsim.set_frame_rate(200)
        got = []
        {generation}.set_message_handler(lambda caption, text: got.append(text))
        cap = {generation}.{cls}()
        cap.init_card()
        cap.capture()
        delay = float(sys.argv[1])
        def unplug():
            time.sleep(delay)
            cgsim.remove_card(1)
            cgsim.remove_card(2)
        threading.Thread(target=unplug, daemon=True).start()
        time.sleep(delay * random.random())
        """
    for run_number in range(12):
        delay = 0.002 * run_number
        env = dict(os.environ, VESSARO_SETTINGS_DIR=str(tmp_path))
        result = subprocess.run([sys.executable, "-c", textwrap.dedent(code), str(delay)],
                                cwd=tmp_path, env=env, capture_output=True, text=True, timeout=60)
        assert result.returncode == 0, f"run {run_number}: {result.stderr}"
        assert "Fatal Python error" not in result.stderr


@pytest.mark.parametrize("generation,cls,name", [("vessaro1", "Vessaro", "CardSetting.ini"),
                                                 ("vessaro2", "CVessaro", "CardConfig.xml")])
def test_the_settings_rule(tmp_path, generation, cls, name):
    """Without settings_dir= or VESSARO_SETTINGS_DIR a module follows the
    settings rule of every program: the user's folder first; nothing found is
    an error naming the places and `vessaro-settings init`, and no file is
    made beside the interpreter."""
    user = tmp_path / "config" / "vessaro"
    env = {key: value for key, value in os.environ.items() if key != "VESSARO_SETTINGS_DIR"}
    env["XDG_CONFIG_HOME"] = str(tmp_path / "config")
    code = f"""
        import sys, cgsim, {generation}
        cgsim.reset(4)
        try:
            with {generation}.{cls}(*sys.argv[1:]) as cap:
                cap.init_card()
                print("opened", cap.get_channel_status(0).state.name)
        except FileNotFoundError as error:
            print(error)
        """

    def run(*args):
        result = subprocess.run([sys.executable, "-c", textwrap.dedent(code), *args], cwd=tmp_path,
                                env=env, capture_output=True, text=True, timeout=60)
        assert result.returncode == 0, result.stderr
        return result.stdout.strip()

    said = run()
    if said.startswith("opened"):
        pytest.skip(f"this machine's system settings folder holds {name}")
    assert said.startswith(f"no {name} in {user}, {pathlib.Path(sys.executable).parent} or "), said
    assert "`vessaro-settings init`" in said and "settings_dir" in said, said
    assert not (pathlib.Path(sys.executable).parent / name).exists()

    # settings_dir= names a folder: generation 1 makes its defaults there.
    user.mkdir(parents=True)
    if generation == "vessaro2":
        (user / name).write_text(card_config())
    assert run(str(user)) == "opened STOPPED"
    assert (user / name).exists()
    # The user's folder, found without options.
    assert run() == "opened STOPPED"
