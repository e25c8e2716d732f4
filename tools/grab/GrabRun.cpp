// SPDX-License-Identifier: LGPL-2.1-or-later
#include "GrabRun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <time.h>

#include "ChannelLimits.h"
#include "Console.h"
#include "GrabOptions.h"
#include "PictureWriter.h"
#include "SettingsRule.h"
#include "SimulatorSetup.h"

namespace fs = std::filesystem;

namespace vessaro::grab {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSilenceMs = 1000;  // a card without a frame for this long is named

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

/// Receives the library's message boxes for the duration of a run and prints
/// them through the console. The library calls the handler on the thread
/// that ran into the problem, so the state is atomic.
class MessageSink {
 public:
  MessageSink(const GrabGeneration& generation, Console& console) : generation_(generation) {
    sink_.store(this);
    console_ = &console;
    generation_.setMessageHandler(&MessageSink::Handle);
  }
  ~MessageSink() {
    generation_.setMessageHandler(nullptr);
    sink_.store(nullptr);
  }
  MessageSink(const MessageSink&) = delete;
  MessageSink& operator=(const MessageSink&) = delete;

  int count() const { return count_.load(); }

 private:
  static void Handle(const char* caption, const char* text) {
    MessageSink* sink = sink_.load();
    if (sink == nullptr) return;
    ++sink->count_;
    sink->console_->error(std::string(sink->generation_.toolName) + ": library message \"" +
                          (caption ? caption : "") + "\": " + (text ? text : ""));
  }

  static inline std::atomic<MessageSink*> sink_{nullptr};  ///< the sink of the run
  const GrabGeneration& generation_;
  Console* console_ = nullptr;  ///< borrowed for the run
  std::atomic<int> count_{0};
};

/// The channels in use (the settings number them from 0 without gaps),
/// also those whose card failed to open or start.
int ChannelsInUse(CaptureHost& host) {
  int count = 0;
  VessaroChannelStatus status{};
  while (count < kMaxChannels && host.channelStatus(count, &status) == 1 &&
         status.state != VESSARO_CHANNEL_UNUSED)
    ++count;
  return count;
}

/// The clock of VessaroFrameInfo::captureTimeNs.
int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

/// "card 2 (/dev/video1)": channel `channel` (from 0) as the user reads it.
std::string CardName(CaptureHost& host, int channel) {
  VessaroChannelStatus status{};
  host.channelStatus(channel, &status);
  const std::string device(status.device, strnlen(status.device, sizeof status.device));
  return "card " + std::to_string(channel + 1) + (device.empty() ? "" : " (" + device + ")");
}

/// Why channel `channel` gives no frames, as far as its status tells.
std::string SilenceReason(CaptureHost& host, int channel) {
  VessaroChannelStatus status{};
  host.channelStatus(channel, &status);
  switch (status.state) {
    case VESSARO_CHANNEL_NO_SIGNAL:
      return "no frame in 1 s; the card sees no signal on its input: check the camera and its "
             "cable";
    case VESSARO_CHANNEL_GONE:
      return "gone (unplugged, or its driver unloaded; SDK code " +
             std::to_string(status.lastError) + ")";
    case VESSARO_CHANNEL_FAILED:
      return "failed to start (SDK code " + std::to_string(status.lastError) +
             "): see the library's message above";
    default:
      return "no frame in 1 s; no signal?";
  }
}

/// Watches every channel in use: names a card at once when it has given no
/// frame for a second, and again when its frames come back; names a card
/// whose frames are black for want of a signal once.
class SilenceWatch {
 public:
  SilenceWatch(CaptureHost& host, Console& console, std::string tool, int channels)
      : host_(host),
        console_(console),
        tool_(std::move(tool)),
        silent_(channels, false),
        noSignalTold_(channels, false) {}

  /// Marks channel `channel` silent and names it, once until it recovers.
  void tell(int channel) {
    if (silent_[channel]) return;
    silent_[channel] = true;
    ++told_;
    console_.error(tool_ + ": " + CardName(host_, channel) + ": " + SilenceReason(host_, channel));
  }

  /// Looks at every channel's newest frame and signal: at most once a
  /// second, unless `now`.
  void check(bool now = false) {
    if (!now && Clock::now() - lastCheck_ < std::chrono::milliseconds(kSilenceMs)) return;
    lastCheck_ = Clock::now();
    const int64_t nowNs = MonotonicNs();
    for (int i = 0; i < static_cast<int>(silent_.size()); ++i) {
      VessaroFrameInfo info{};
      if (host_.frameInfo(i, &info) != 1) continue;
      const bool quiet =
          info.frameNumber < 1 || nowNs - info.captureTimeNs > int64_t{kSilenceMs} * 1000000;
      if (quiet) {
        tell(i);
        continue;
      }
      if (silent_[i]) {
        silent_[i] = false;
        console_.error(tool_ + ": " + CardName(host_, i) + ": frames again");
      }
      VessaroChannelStatus status{};
      if (!noSignalTold_[i] && host_.channelStatus(i, &status) == 1 &&
          status.state == VESSARO_CHANNEL_NO_SIGNAL) {
        noSignalTold_[i] = true;
        ++told_;
        console_.error(tool_ + ": " + CardName(host_, i) +
                       ": no signal on its input, its frames are black: check the camera and "
                       "its cable");
      }
    }
  }

  bool silent(int channel) const { return silent_[channel]; }
  /// How many times a card was named.
  int told() const { return told_; }

 private:
  CaptureHost& host_;
  Console& console_;
  const std::string tool_;
  std::vector<bool> silent_;        ///< per channel: named, no frame since
  std::vector<bool> noSignalTold_;  ///< per channel: named for having no signal
  int told_ = 0;
  Clock::time_point lastCheck_ = Clock::now();
};

/// Each card's figures for the progress line.
std::vector<CardProgress> CardsNow(CaptureHost& host, int channels) {
  std::vector<CardProgress> cards;
  for (int i = 0; i < channels; ++i) {
    VessaroChannelStatus status{};
    VessaroFrameInfo info{};
    host.channelStatus(i, &status);
    host.frameInfo(i, &info);
    cards.push_back(
        {i + 1, status.framesPerSecond, static_cast<long long>(info.framesLost), status.state});
  }
  return cards;
}

/// One summary line per channel in use: frames converted and lost since the
/// start, and the frame of the last picture with its age (now - capture time).
std::vector<std::string> FrameSummary(CaptureHost& host, int channels) {
  std::vector<std::string> lines;
  const int64_t nowNs = MonotonicNs();
  for (int i = 0; i < channels; ++i) {
    VessaroFrameInfo now{};
    VessaroFrameInfo held{};
    if (host.frameInfo(i, &now) != 1 || host.pictureFrameInfo(i, &held) != 1) continue;
    std::string line = "  card " + std::to_string(i + 1) + ":            " +
                       std::to_string(now.framesConverted) + " frames converted, " +
                       std::to_string(now.framesLost) + " lost; last picture: ";
    if (held.frameNumber < 0) {
      line += "no frame of this card";
    } else {
      char age[32];
      std::snprintf(age, sizeof age, "%.1f ms",
                    static_cast<double>(nowNs - held.captureTimeNs) / 1e6);
      line += "frame " + std::to_string(held.frameNumber) + ", " + age + " old";
    }
    lines.push_back(line);
  }
  return lines;
}

/// Mean and worst time of the picture calls.
struct CallTimes {
  long calls = 0;
  double totalSeconds = 0;
  double worstSeconds = 0;

  void add(Clock::duration duration) {
    const double seconds = Seconds(duration);
    ++calls;
    totalSeconds += seconds;
    worstSeconds = std::max(worstSeconds, seconds);
  }
};

std::string Milliseconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f ms", seconds * 1000.0);
  return text;
}

}  // namespace

int RunGrab(const GrabGeneration& generation, int argc, const char* const* argv, std::ostream& out,
            std::ostream& err, bool terminal) {
  GrabOptions options;
  if (const int code = ParseGrabOptions(generation, argc, argv, options, out, err); code >= 0)
    return code;
  Console console(out, err, terminal);
  const std::string tool = generation.toolName;

  if (options.snapshot) {
    if (const std::string why = PictureWriter::CheckFormat(*options.snapshot); !why.empty()) {
      console.error(tool + ": --snapshot " + *options.snapshot + ": " + why);
      return kExitError;
    }
  }
  if (const std::string problem = SetUpSimulator(options); !problem.empty()) {
    console.error(tool + ": " + problem);
    return kExitError;
  }
  PictureWriter writer(options.outputFolder.empty() ? fs::path(generation.defaultOutputFolder)
                                                    : fs::path(options.outputFolder));
  if (options.every > 0 || options.snapshot) {
    if (const std::string why = writer.prepare(); !why.empty()) {
      console.error(tool + ": cannot use " + writer.folder().string() +
                    " for the pictures: " + why);
      return kExitError;
    }
  }

  // The settings folder in force: the rule of every program (SettingsRule.h).
  const host::SettingsChoice choice =
      host::ChooseSettingsFolderOfThisProcess(options.settingsFolder, generation.settingsFileName);
  if (!choice.found()) {
    console.error(tool + ": " +
                  host::NoSettingsText(choice.places, generation.settingsFileName,
                                       "--settings DIR"));
    return kExitError;
  }
  const fs::path& settingsFolder = choice.folder;
  const fs::path settingsFile = settingsFolder / generation.settingsFileName;
  console.line("Settings: " + settingsFile.string() + " (list them with: vessaro-settings show " +
               settingsFolder.string() + ")");
  if (options.snapshot) {
    fs::path shown = (writer.folder() / *options.snapshot).lexically_normal();
    if (generation.number == 2)  // one file per channel
      shown.replace_filename(shown.stem().string() + "-channel<N>" + shown.extension().string());
    console.line("Snapshot: " + shown.string());
  } else {
    console.line(options.every > 0
                     ? "Pictures: " + writer.folder().string() + " (every " +
                           (options.every == 1 ? std::string("fetch")
                                               : std::to_string(options.every) + "th fetch") +
                           ", named by the frame they hold)"
                     : std::string("Pictures: none written (--every 0)"));
  }

  MessageSink messages(generation, console);
  // Told to the library unless its own rule finds it, in which case a folder
  // told by an earlier run of this process is taken back.
  if (generation.setSettingsFolder(choice.libraryFindsIt() ? nullptr : settingsFolder.c_str()) ==
      0) {
    console.error(tool + ": " +
                  (options.settingsFolder.empty() ? settingsFolder.string()
                                                  : "--settings " + options.settingsFolder) +
                  ": the library refused the folder (see its message above)");
    return kExitError;
  }
  std::unique_ptr<CaptureHost> host = generation.construct();
  console.line("In force: " + host->describeSettings(settingsFile));
  host->InitCard();
  const int channels = ChannelsInUse(*host);
  if (channels == 0) {
    host.reset();
    console.line("Summary");
    console.line("  cards in use:      none");
    console.line("  library messages:  " + std::to_string(messages.count()));
    console.line("No picture was fetched: see the messages above, and the settings in " +
                 settingsFile.string() + ".");
    return kExitProblems;
  }
  const bool capturing = host->Capture() != 0;

  // The first frame of every card, all within one second of the start.
  SilenceWatch watch(*host, console, tool, channels);
  std::vector<int> converting;
  const auto firstDeadline = Clock::now() + std::chrono::milliseconds(kSilenceMs);
  for (int i = 0; i < channels; ++i) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(firstDeadline - Clock::now());
    VessaroFrameInfo info{};
    if (host->waitFrameInfo(i, -1, std::max<int>(0, static_cast<int>(left.count())), &info) == 1) {
      converting.push_back(i);
    } else {
      watch.tell(i);
    }
  }
  if (converting.empty()) {
    // Cards that could not be opened or started were named above; the hints
    // below are for cards that run but give no frames.
    bool anyStarted = false;
    for (int i = 0; i < channels; ++i) {
      VessaroChannelStatus status{};
      if (host->channelStatus(i, &status) == 1 && status.state != VESSARO_CHANNEL_FAILED &&
          status.state != VESSARO_CHANNEL_GONE)
        anyStarted = true;
    }
    if (capturing) host->Capture();
    host.reset();
    const char* sdk = std::getenv("VESSARO_CARD_SDK");
    const bool simulated = sdk == nullptr || std::string(sdk) != "v4l2";
    console.line(std::string("No picture was fetched: no card in use gave a frame within a "
                             "second, so there is nothing to capture. ") +
                 (!anyStarted ? "No card could be opened or started: see the messages above."
                  : simulated ? "The simulated cards are stopped: give --fps a rate above 0."
                              : "Check the cameras, their cables and each card's input "
                                "(vessaro-settings show --sdk v4l2)."));
    return kExitProblems;
  }

  // Paced on the first card that converts: each fetch waits for a frame of
  // it that the last picture does not hold, so --frames N fetches N new
  // frames. When that card falls silent, the next one that converts takes
  // over; when none does, the run ends.
  size_t paced = 0;
  int64_t pacedFrame = -1;  // the paced card's frame in the last picture
  ProgressState state;
  state.target = options.snapshot ? 1 : options.frames.value_or(0);
  CallTimes times;
  bool writeFailed = false;
  bool allSilent = false;
  const auto start = Clock::now();
  while (!writeFailed) {
    if (state.target > 0 ? state.frames >= state.target : state.elapsedSeconds >= options.seconds)
      break;
    VessaroFrameInfo next{};
    if (host->waitFrameInfo(converting[paced], pacedFrame, kSilenceMs, &next) != 1) {
      watch.tell(converting[paced]);
      size_t other = 0;
      while (other < converting.size() &&
             (other == paced || host->waitFrameInfo(converting[other], -1, 0, &next) != 1 ||
              MonotonicNs() - next.captureTimeNs > int64_t{kSilenceMs} * 1000000))
        ++other;
      if (other == converting.size()) {
        allSilent = true;
        break;
      }
      paced = other;
      pacedFrame = -1;
      continue;
    }

    host->ReleasePictures();
    const auto called = Clock::now();
    host->FetchPictures();
    times.add(Clock::now() - called);
    VessaroFrameInfo held{};
    if (host->pictureFrameInfo(converting[paced], &held) == 1) pacedFrame = held.frameNumber;

    for (int i = 0; i < host->pictureCount(); ++i) {
      if (host->picture(i) != nullptr) ++state.pictures;
    }
    for (int i = 0; i < host->pictureCount() && !writeFailed; ++i) {
      std::string why;
      if (options.snapshot) {
        fs::path file = *options.snapshot;
        if (host->pictureChannel(i) >= 0)
          file.replace_filename(file.stem().string() + "-" + host->pictureName(i) +
                                file.extension().string());
        why = writer.writeFile(file, host->picture(i));
      } else if (options.every > 0 && state.frames % options.every == 0) {
        // Named by the frame the picture holds: its channel's, or the paced
        // card's for the stitched picture.
        const int channel =
            host->pictureChannel(i) >= 0 ? host->pictureChannel(i) : converting[paced];
        int64_t frameNumber = pacedFrame;
        if (host->pictureFrameInfo(channel, &held) == 1) frameNumber = held.frameNumber;
        why = writer.write(frameNumber, host->pictureName(i), host->picture(i));
      }
      if (!why.empty()) {
        console.error(tool + ": " + why);
        writeFailed = true;
      }
    }
    ++state.frames;
    state.elapsedSeconds = Seconds(Clock::now() - start);
    watch.check();
    if (console.due()) {
      state.cards = CardsNow(*host, channels);
      console.progress(state);
    }
  }
  watch.check(/*now=*/true);
  state.cards = CardsNow(*host, channels);
  console.finishProgress(state);
  if (allSilent)
    console.error(tool + ": no card gives frames any more: the run ends early (" +
                  std::to_string(state.frames) + " fetched)");

  const std::vector<std::string> frames =
      FrameSummary(*host, channels);  // the last picture's age: now
  if (capturing) host->Capture();     // stops snapping
  std::string sizes;
  for (int i = 0; i < host->pictureCount(); ++i) {
    const IplImage* picture = host->picture(i);
    sizes += (sizes.empty() ? "" : ", ") + host->pictureName(i) + " " +
             (picture ? std::to_string(picture->width) + " x " + std::to_string(picture->height)
                      : std::string("none"));
  }
  host.reset();  // releases the pictures, then destroys the capture object

  console.line("Summary");
  for (const std::string& line : frames) console.line(line);
  console.line("  pictures fetched:  " + std::to_string(state.pictures) + " in " +
               std::to_string(times.calls) + " " + generation.pictureCall + " calls" +
               (sizes.empty() ? std::string() : " (last: " + sizes + ")"));
  if (times.calls > 0) {
    console.line("  one " + std::string(generation.pictureCall) + " call: mean " +
                 Milliseconds(times.totalSeconds / times.calls) + ", worst " +
                 Milliseconds(times.worstSeconds));
  }
  console.line(
      "  pictures written:  " + std::to_string(writer.written()) +
      (options.every > 0 || options.snapshot ? " in " + writer.folder().string() : std::string()));
  console.line("  library messages:  " + std::to_string(messages.count()));

  if (writeFailed) return kExitError;
  if (state.pictures == 0) {
    console.line("No picture was fetched: see the messages above, and the settings in " +
                 settingsFile.string() + ".");
    return kExitProblems;
  }
  return messages.count() > 0 || watch.told() > 0 || allSilent ? kExitProblems : kExitFine;
}

}  // namespace vessaro::grab
