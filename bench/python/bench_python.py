# SPDX-License-Identifier: LGPL-2.1-or-later
"""The Python modules against the C++ calls beneath them, on the same frames
in the same run (bench/python/CMakeLists.txt makes vessaro-bench-python).

- get_channel_image(channel, out=...) against the C++ GetChannelImage
  refilling one picture (CVessaro._time_channel_image): the module's cost on
  top of the library's copy; the target is at most 1.2 x.
- get_capture_image(), which makes new arrays at each call, against the C++
  GetChannelImage of every channel refilling its picture, and against NumPy
  copying the same pictures into new arrays (the cost of new memory).

Channels of 768 x 576, not turned, 8-bit grey and 24-bit colour, from the
simulator with its frame rate at 0, so that no frame arrives while timing.
Each figure is the median of its calls; the ratios are what to read."""

import argparse
import os
import statistics
import tempfile
import time

import numpy as np

import cgsim
import vessaro2

CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<Config>
  <CardParam><CardType>qp</CardType><VideoFormat>{format}</VideoFormat>
    <VideoSource>0</VideoSource><SourceIndex>1</SourceIndex></CardParam>
  <AssemblyType>0</AssemblyType>
""" + """  <Capture><ImageSize width="768" height="576"/>
    <ImageParam brightness="128" contrast="128" hue="128" saturation="128"/>
    <Crop left="0" right="0" top="0" bottom="0"/><Rotate>3</Rotate></Capture>
""" * 4 + "</Config>\n"


def timed_ns(call):
    start = time.perf_counter_ns()
    call()
    return time.perf_counter_ns() - start


def run(video_format, name, count, folder):
    with open(os.path.join(folder, "CardConfig.xml"), "w") as config:
        config.write(CONFIG.format(format=video_format))
    cgsim.reset(4)
    cgsim.set_frame_rate(0)
    vessaro2.set_settings_folder(folder)
    with vessaro2.CVessaro() as cap:
        cap.init_card()
        cap.capture()
        for card in range(1, 5):
            cgsim.deliver_frames(card, 1)
        out = cap.get_channel_image(0)
        pictures = cap.get_capture_image()
        # Each call beside its floor, one after the other, so that a
        # neighbour's load falls on both alike.
        cpp, python, fresh, fresh_cpp, numpy_fresh = [], [], [], [], []
        for _ in range(count):
            cpp.append(cap._time_channel_image(0, 1)[0])
            python.append(timed_ns(lambda: cap.get_channel_image(0, out=out)))
        for _ in range(max(count // 4, 5)):
            fresh_cpp.append(sum(cap._time_channel_image(c, 1)[0] for c in range(4)))
            fresh.append(timed_ns(cap.get_capture_image))
            numpy_fresh.append(timed_ns(lambda: [p.copy() for p in pictures]))
    cpp, python = statistics.median(cpp), statistics.median(python)
    fresh, fresh_cpp, numpy_fresh = (statistics.median(fresh), statistics.median(fresh_cpp),
                                     statistics.median(numpy_fresh))
    print(f"{name}: get_channel_image(out=...) {python / 1e3:8.1f} us, "
          f"C++ GetChannelImage {cpp / 1e3:8.1f} us: {python / cpp:.2f} x")
    print(f"{name}: get_capture_image(), 4 new arrays {fresh / 1e3:8.1f} us, "
          f"C++ GetChannelImage x 4 (refilled) {fresh_cpp / 1e3:8.1f} us: "
          f"{fresh / fresh_cpp:.2f} x; NumPy copies into 4 new arrays {numpy_fresh / 1e3:8.1f} us: "
          f"{fresh / numpy_fresh:.2f} x")
    return python / cpp


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=400, help="calls of each kind (400)")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        run(5, "8-bit grey ", args.count, folder)
        run(1, "24-bit BGR  ", args.count, folder)


if __name__ == "__main__":
    main()
