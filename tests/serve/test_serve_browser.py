# SPDX-License-Identifier: LGPL-2.1-or-later
"""The page of vessaro-serve in headless Chromium (Debian's chromium and
chromium-driver, through Selenium): a live picture in every tile, pictures
that change, NO SIGNAL over card 2's picture within 2 s of its signal going
and RUNNING again when it comes back, and nothing in the browser's console.
Writes serve-page.png (four cameras, one without signal), the picture of
docs/serve.md, into its working folder."""
import pathlib
import tempfile
import time

import pytest
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--window-size=1000,1280"]


@pytest.fixture
def browser(tmp_path):
    options = webdriver.ChromeOptions()
    for flag in FLAGS:
        options.add_argument(flag)
    options.add_argument(f"--user-data-dir={tmp_path / 'chromium'}")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_page_load_timeout(20)
    yield driver
    driver.quit()


def tile_state(driver, channel):
    return driver.execute_script(
        "const t = document.getElementById(arguments[0]);"
        "if (!t) return null;"
        "const o = t.querySelector('.overlay');"
        "return [t.querySelector('.state').textContent, o.hidden ? '' : o.textContent];",
        f"channel-{channel}")


def wait_for(check, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        answer = check()
        if answer:
            return answer
        time.sleep(0.05)
    return check()


def test_the_page_shows_every_camera_and_its_state(servers, browser):
    server = servers(channels=4, size=(384, 288))
    browser.get(server.url)

    # Every tile shows a decoded picture of the channel's size.
    sizes = wait_for(lambda: (lambda s: s if len(s) == 4 and all(w == 384 for w, _ in s) else None)(
        browser.execute_script(
            "return [...document.querySelectorAll('.tile img')]"
            ".map(i => [i.naturalWidth, i.naturalHeight]);")), 10)
    assert sizes == [[384, 288]] * 4, sizes
    for channel in range(1, 5):
        assert tile_state(browser, channel) == ["RUNNING", ""]

    # The pictures move: two looks at the same tile differ.
    picture = browser.find_element(By.CSS_SELECTOR, "#channel-1 img")
    first = picture.screenshot_as_png
    time.sleep(0.5)
    assert picture.screenshot_as_png != first, "the picture stood still"

    # Card 2 loses its signal: its tile says so over its picture within 2 s.
    server.control("signal 2 0")
    start = time.monotonic()
    assert wait_for(lambda: tile_state(browser, 2) == ["NO SIGNAL", "NO SIGNAL"], 2), \
        tile_state(browser, 2)
    print(f"NO SIGNAL shown after {time.monotonic() - start:.2f} s")
    assert tile_state(browser, 1) == ["RUNNING", ""]
    time.sleep(0.5)  # the black frames reach the picture
    browser.save_screenshot(str(pathlib.Path.cwd() / "serve-page.png"))

    server.control("signal 2 1")
    assert wait_for(lambda: tile_state(browser, 2) == ["RUNNING", ""], 2), tile_state(browser, 2)

    figures = browser.execute_script(
        "return [...document.querySelectorAll('#channel-3 dd')].map(d => d.textContent);")
    assert figures[4] == "384 × 288" and figures[5] == "simulated card 3", figures
    errors = [entry for entry in browser.get_log("browser") if entry["level"] == "SEVERE"]
    assert not errors, errors
