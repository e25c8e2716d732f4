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

#include "ChannelState.h"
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
    generation_.info.setMessageHandler(&MessageSink::Handle);
  }
  ~MessageSink() {
    generation_.info.setMessageHandler(nullptr);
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

/// The clock of VessaroFrameInfo::captureTimeNs.
int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

/// "card 2 (/dev/video1)": channel `channel` (from 0) as the user reads it.
std::string CardName(host::Capture& capture, int channel) {
  VessaroChannelStatus status{};
  capture.ChannelStatus(channel, status);
  const std::string device(status.device, strnlen(status.device, sizeof status.device));
  return "card " + std::to_string(channel + 1) + (device.empty() ? "" : " (" + device + ")");
}

/// Why channel `channel` gives no frames, as far as its status tells.
std::string SilenceReason(host::Capture& capture, int channel) {
  VessaroChannelStatus status{};
  capture.ChannelStatus(channel, status);
  switch (status.state) {
    case VESSARO_CHANNEL_RUNNING:
      return "no frame in 1 s; no signal?";
    case VESSARO_CHANNEL_NO_SIGNAL:
      return "no frame in 1 s; " + host::ChannelStateSentence(status);
    default:
      return host::ChannelStateSentence(status);
  }
}

/// Watches every channel in use: names a card at once when it has given no
/// frame for a second, and again when its frames come back; names a card
/// whose frames are black for want of a signal once.
class SilenceWatch {
 public:
  SilenceWatch(host::Capture& capture, Console& console, std::string tool, int channels)
      : capture_(capture),
        console_(console),
        tool_(std::move(tool)),
        silent_(channels, false),
        noSignalTold_(channels, false) {}

  /// Marks channel `channel` silent and names it, once until it recovers.
  void tell(int channel) {
    if (silent_[channel]) return;
    silent_[channel] = true;
    ++told_;
    console_.error(tool_ + ": " + CardName(capture_, channel) + ": " +
                   SilenceReason(capture_, channel));
  }

  /// Looks at every channel's newest frame and signal: at most once a
  /// second, unless `now`.
  void check(bool now = false) {
    if (!now && Clock::now() - lastCheck_ < std::chrono::milliseconds(kSilenceMs)) return;
    lastCheck_ = Clock::now();
    const int64_t nowNs = MonotonicNs();
    for (int i = 0; i < static_cast<int>(silent_.size()); ++i) {
      VessaroFrameInfo info{};
      if (!capture_.FrameInfo(i, info)) continue;
      const bool quiet =
          info.frameNumber < 1 || nowNs - info.captureTimeNs > int64_t{kSilenceMs} * 1000000;
      if (quiet) {
        tell(i);
        continue;
      }
      if (silent_[i]) {
        silent_[i] = false;
        console_.error(tool_ + ": " + CardName(capture_, i) + ": frames again");
      }
      VessaroChannelStatus status{};
      if (!noSignalTold_[i] && capture_.ChannelStatus(i, status) &&
          status.state == VESSARO_CHANNEL_NO_SIGNAL) {
        noSignalTold_[i] = true;
        ++told_;
        console_.error(tool_ + ": " + CardName(capture_, i) + ": " +
                       host::ChannelStateSentence(status));
      }
    }
  }

  bool silent(int channel) const { return silent_[channel]; }
  /// How many times a card was named.
  int told() const { return told_; }

 private:
  host::Capture& capture_;
  Console& console_;
  const std::string tool_;
  std::vector<bool> silent_;        ///< per channel: named, no frame since
  std::vector<bool> noSignalTold_;  ///< per channel: named for having no signal
  int told_ = 0;
  Clock::time_point lastCheck_ = Clock::now();
};

/// Each card's figures for the progress line.
std::vector<CardProgress> CardsNow(host::Capture& capture, int channels) {
  std::vector<CardProgress> cards;
  for (int i = 0; i < channels; ++i) {
    VessaroChannelStatus status{};
    VessaroFrameInfo info{};
    capture.ChannelStatus(i, status);
    capture.FrameInfo(i, info);
    cards.push_back(
        {i + 1, status.framesPerSecond, static_cast<long long>(info.framesLost), status.state});
  }
  return cards;
}

/// One summary line per channel in use: frames converted and lost since the
/// start, and the frame of the last picture with its age (now - capture time).
std::vector<std::string> FrameSummary(host::Capture& capture, int channels) {
  std::vector<std::string> lines;
  const int64_t nowNs = MonotonicNs();
  for (int i = 0; i < channels; ++i) {
    VessaroFrameInfo now{};
    VessaroFrameInfo held{};
    if (!capture.FrameInfo(i, now) || !capture.PictureFrameInfo(i, held)) continue;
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

/// Part of the file name of picture `index` of a fetch: "stitched", or
/// "channel1", ... (channels from 1, as everything the user reads).
std::string PictureName(const GrabGeneration& generation, int index) {
  return generation.info.picturePerChannel ? "channel" + std::to_string(index + 1) : "stitched";
}

/// The channel (from 0) whose frame picture `index` holds, or -1 when it
/// holds a frame of every channel (the stitched picture).
int PictureChannel(const GrabGeneration& generation, int index) {
  return generation.info.picturePerChannel ? index : -1;
}

void ReleasePictures(std::vector<IplImage*>& pictures) {
  for (IplImage*& picture : pictures) cvReleaseImage(&picture);
  pictures.clear();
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

  // The settings folder in force: the rule of every program (SettingsRule.h),
  // printed before the capture is made, whose messages follow.
  const host::SettingsChoice choice =
      host::ChooseSettingsFolderOfThisProcess(options.settingsFolder, generation.settingsFileName);
  const fs::path settingsFile = choice.folder / generation.settingsFileName;
  if (choice.found()) {
    console.line("Settings: " + settingsFile.string() +
                 " (list them with: vessaro-settings show " + choice.folder.string() + ")");
    if (options.snapshot) {
      fs::path shown = (writer.folder() / *options.snapshot).lexically_normal();
      if (generation.info.picturePerChannel)  // one file per channel
        shown.replace_filename(shown.stem().string() + "-channel<N>" +
                               shown.extension().string());
      console.line("Snapshot: " + shown.string());
    } else {
      console.line(options.every > 0
                       ? "Pictures: " + writer.folder().string() + " (every " +
                             (options.every == 1 ? std::string("fetch")
                                                 : std::to_string(options.every) + "th fetch") +
                             ", named by the frame they hold)"
                       : std::string("Pictures: none written (--every 0)"));
    }
  }

  MessageSink messages(generation, console);
  host::CaptureOptions open;
  open.settingsDir = options.settingsFolder;
  open.settingsOption = "--settings";
  open.holder = generation.toolName;
  open.choice = &choice;
  host::OpenProblem problem;
  std::unique_ptr<host::Capture> capture = generation.open(open, problem);
  if (!capture) {
    console.error(tool + ": " + problem.text);
    return kExitError;
  }
  console.line("In force: " + generation.describeSettings(settingsFile));
  capture->Start();
  const int channels = capture->ChannelsInUse();
  if (channels == 0) {
    capture.reset();
    console.line("Summary");
    console.line("  cards in use:      none");
    console.line("  library messages:  " + std::to_string(messages.count()));
    console.line("No picture was fetched: see the messages above, and the settings in " +
                 settingsFile.string() + ".");
    return kExitProblems;
  }
  // The first frame of every card, all within one second of the start.
  SilenceWatch watch(*capture, console, tool, channels);
  std::vector<int> converting;
  const auto firstDeadline = Clock::now() + std::chrono::milliseconds(kSilenceMs);
  for (int i = 0; i < channels; ++i) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(firstDeadline - Clock::now());
    VessaroFrameInfo info{};
    if (capture->WaitFrame(i, -1, std::max<int>(0, static_cast<int>(left.count())), info,
                           nullptr)) {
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
      if (capture->ChannelStatus(i, status) && status.state != VESSARO_CHANNEL_FAILED &&
          status.state != VESSARO_CHANNEL_GONE)
        anyStarted = true;
    }
    capture.reset();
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
  std::vector<IplImage*> pictures;  // the last fetch's; owned, released before the next
  bool writeFailed = false;
  bool allSilent = false;
  const auto start = Clock::now();
  while (!writeFailed) {
    if (state.target > 0 ? state.frames >= state.target : state.elapsedSeconds >= options.seconds)
      break;
    VessaroFrameInfo next{};
    if (!capture->WaitFrame(converting[paced], pacedFrame, kSilenceMs, next, nullptr)) {
      watch.tell(converting[paced]);
      size_t other = 0;
      while (other < converting.size() &&
             (other == paced || !capture->WaitFrame(converting[other], -1, 0, next, nullptr) ||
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

    // The last fetch's pictures go first, so the call times only the making
    // of new ones.
    ReleasePictures(pictures);
    const auto called = Clock::now();
    capture->TakePictures(pictures);
    times.add(Clock::now() - called);
    VessaroFrameInfo held{};
    if (capture->PictureFrameInfo(converting[paced], held)) pacedFrame = held.frameNumber;

    for (const IplImage* picture : pictures) {
      if (picture != nullptr) ++state.pictures;
    }
    for (int i = 0; i < static_cast<int>(pictures.size()) && !writeFailed; ++i) {
      std::string why;
      if (options.snapshot) {
        fs::path file = *options.snapshot;
        if (PictureChannel(generation, i) >= 0)
          file.replace_filename(file.stem().string() + "-" + PictureName(generation, i) +
                                file.extension().string());
        why = writer.writeFile(file, pictures[i]);
      } else if (options.every > 0 && state.frames % options.every == 0) {
        // Named by the frame the picture holds: its channel's, or the paced
        // card's for the stitched picture.
        const int channel =
            PictureChannel(generation, i) >= 0 ? PictureChannel(generation, i) : converting[paced];
        int64_t frameNumber = pacedFrame;
        if (capture->PictureFrameInfo(channel, held)) frameNumber = held.frameNumber;
        why = writer.write(frameNumber, PictureName(generation, i), pictures[i]);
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
      state.cards = CardsNow(*capture, channels);
      console.progress(state);
    }
  }
  watch.check(/*now=*/true);
  state.cards = CardsNow(*capture, channels);
  console.finishProgress(state);
  if (allSilent)
    console.error(tool + ": no card gives frames any more: the run ends early (" +
                  std::to_string(state.frames) + " fetched)");

  const std::vector<std::string> frames =
      FrameSummary(*capture, channels);  // the last picture's age: now
  capture->Stop();
  std::string sizes;
  for (int i = 0; i < static_cast<int>(pictures.size()); ++i) {
    const IplImage* picture = pictures[i];
    sizes += (sizes.empty() ? "" : ", ") + PictureName(generation, i) + " " +
             (picture ? std::to_string(picture->width) + " x " + std::to_string(picture->height)
                      : std::string("none"));
  }
  ReleasePictures(pictures);
  capture.reset();  // destroys the capture object, which closes the cards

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
