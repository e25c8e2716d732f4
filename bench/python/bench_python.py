# SPDX-License-Identifier: LGPL-2.1-or-later
"""The Python modules against the C++ calls beneath them, on the same frames
in the same run (bench/python/CMakeLists.txt makes vessaro-bench-python).

- get_channel_image(channel, out=...) against the C++ GetChannelImage
  refilling one picture (CVessaro._time_channel_image): the module's cost on
  top of the library's copy.
- get_capture_image(), which makes new arrays at each call, against the C++
  call beneath it, GetCaptureImage, handed back its vector of the call
  before as a host does (CVessaro._time_capture_image); the target is at
  most 1.1 x. Beside it two other floors: NumPy copying the same pictures
  into new arrays (the cost of new memory), and the C++ GetChannelImage of
  each channel in turn refilling one picture, whose one destination stays
  in the cache where the four pictures of a call cannot.

Each format runs in a few fresh processes: "fresh" is the median of their
first calls (after one that learns the pictures' shapes), "warm" of the
rest. Channels of 768 x 576, not turned, 8-bit grey and 24-bit colour, from
the simulator with its frame rate at 0, so that no frame arrives while
timing. Times are the calling thread's CPU time, so that the time other
processes of a shared machine take from a call is not counted, and each
Python call is timed right after its floor, so that their memory traffic
falls on both alike; the ratios are what to read."""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<Config>
  <CardParam><CardType>qp</CardType><VideoFormat>{format}</VideoFormat>
    <VideoSource>0</VideoSource><SourceIndex>1</SourceIndex></CardParam>
  <AssemblyType>0</AssemblyType>
""" + """  <Capture><ImageSize width="768" height="576"/>
    <ImageParam brightness="128" contrast="128" hue="128" saturation="128"/>
    <Crop left="0" right="0" top="0" bottom="0"/><Rotate>3</Rotate></Capture>
""" * 4 + "</Config>\n"

FORMATS = {5: "8-bit grey", 1: "24-bit BGR"}
FRESH = 20  # calls of each kind that count as a fresh process's


def timed_ns(call):
    start = time.thread_time_ns()
    call()
    return time.thread_time_ns() - start


def run(video_format, count, folder):
    """The times of one process, in nanoseconds, by kind of call."""
    import cgsim  # in the processes that measure only
    import vessaro2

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
        # The first call of each learns the shapes, or makes the host's vector.
        cap._time_capture_image(1)
        pictures = cap.get_capture_image()
        out = cap.get_channel_image(0)
        times = {key: [] for key in ("capture", "capture_cpp", "numpy", "channels_cpp",
                                     "channel", "channel_cpp")}
        for _ in range(max(count // 4, FRESH + 5)):
            times["capture_cpp"].append(cap._time_capture_image(1)[0])
            times["capture"].append(timed_ns(cap.get_capture_image))
            times["numpy"].append(timed_ns(lambda: [p.copy() for p in pictures]))
            times["channels_cpp"].append(sum(cap._time_channel_image(c, 1)[0] for c in range(4)))
        for _ in range(count):
            times["channel_cpp"].append(cap._time_channel_image(0, 1)[0])
            times["channel"].append(timed_ns(lambda: cap.get_channel_image(0, out=out)))
    return times


def report(video_format, runs):
    """Prints the figures of the processes `runs` (the times of each)."""
    name = f"{FORMATS[video_format]:<11}"

    def median_us(key, part=slice(None)):
        return statistics.median(t for times in runs for t in times[key][part]) / 1e3

    python, cpp = median_us("channel"), median_us("channel_cpp")
    print(f"{name}: get_channel_image(out=...) {python:7.1f} us: {python / cpp:.2f} x C++ "
          f"GetChannelImage ({cpp:.1f} us)")
    for when, part in (("fresh", slice(0, FRESH)), ("warm", slice(FRESH, None))):
        fig = {key: median_us(key, part) for key in ("capture", "capture_cpp", "numpy",
                                                      "channels_cpp")}
        print(f"{name}: get_capture_image(), 4 new arrays, {when:5} {fig['capture']:7.1f} us: "
              f"{fig['capture'] / fig['capture_cpp']:.2f} x C++ GetCaptureImage "
              f"({fig['capture_cpp']:.1f} us), "
              f"{fig['capture'] / fig['numpy']:.2f} x NumPy copies into 4 new arrays "
              f"({fig['numpy']:.1f} us), "
              f"{fig['capture'] / fig['channels_cpp']:.2f} x C++ GetChannelImage x 4 into one "
              f"picture ({fig['channels_cpp']:.1f} us)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=400,
                        help="calls of get_channel_image in each process, a quarter of it of "
                             "get_capture_image (400)")
    parser.add_argument("--processes", type=int, default=4,
                        help="fresh processes for each format (4)")
    parser.add_argument("--format", type=int, choices=sorted(FORMATS), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.format is not None:  # one process's times, for the parent
        with tempfile.TemporaryDirectory() as folder:
            json.dump(run(args.format, args.count, folder), sys.stdout)
        return
    for video_format in FORMATS:
        runs = []
        for _ in range(args.processes):
            child = subprocess.run([sys.executable, __file__, "--count", str(args.count),
                                    "--format", str(video_format)],
                                   check=True, capture_output=True, text=True)
            runs.append(json.loads(child.stdout))
        report(video_format, runs)


if __name__ == "__main__":
    main()
