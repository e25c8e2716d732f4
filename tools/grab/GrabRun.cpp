#include "GrabRun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <time.h>

#include "ChannelLimits.h"
#include "Console.h"
#include "GrabOptions.h"
#include "PictureWriter.h"
#include "SimulatorSetup.h"

namespace fs = std::filesystem;

namespace vessaro::grab {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kStartTimeout = std::chrono::seconds(5);  // for the first frames
constexpr auto kFrameTimeout = std::chrono::seconds(1);  // for each later frame
constexpr auto kPollInterval = std::chrono::microseconds(500);
constexpr double kFallbackRate = 25.0;  // fetches a second when no channel converts frames

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

/// The folder of this program, where the libraries look for their settings.
fs::path ProgramFolder() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : program.parent_path();
}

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

/// The channels in use: those the library gives frame figures for.
int ChannelsInUse(CaptureHost& host) {
  int count = 0;
  VessaroFrameInfo info{};
  while (count < kMaxChannels && host.frameInfo(count, &info) == 1) ++count;
  return count;
}

/// Frames converted by channel `channel` since snapping started; 0 when it
/// is not in use.
int64_t FramesConverted(CaptureHost& host, int channel) {
  VessaroFrameInfo info{};
  return host.frameInfo(channel, &info) == 1 ? info.framesConverted : 0;
}

/// The clock of VessaroFrameInfo::captureTimeNs.
int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

/// One fetch per new frame of the first channel that converts frames, told
/// by the library's frame figures; one per period of kFallbackRate when no
/// channel converts any.
class FramePacer {
 public:
  /// Call right after snapping started on `channels` channels. Waits until
  /// each has converted a frame, at most kStartTimeout.
  FramePacer(CaptureHost& host, int channels) : host_(host) {
    const auto deadline = Clock::now() + kStartTimeout;
    for (;;) {
      bool waiting = false;
      for (int i = 0; i < channels; ++i) waiting = waiting || FramesConverted(host, i) < 1;
      if (!waiting || Clock::now() > deadline) break;
      std::this_thread::sleep_for(kPollInterval);
    }
    for (int i = 0; i < channels && channel_ < 0; ++i) {
      if (FramesConverted(host, i) > 0) channel_ = i;
    }
    if (channel_ < 0) {
      period_ = std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(1.0 / kFallbackRate));
      nextTick_ = Clock::now();
    }
  }

  /// The channel paced on (from 0), or -1 when no channel converts frames.
  int channel() const { return channel_; }

  /// Waits until the paced channel holds a frame that the last fetch's
  /// picture does not, at most kFrameTimeout: the host pattern of checking
  /// whether a frame is new before using it.
  void waitForNextFrame() {
    if (channel_ < 0) {
      nextTick_ += period_;
      std::this_thread::sleep_until(nextTick_);
      return;
    }
    const auto deadline = Clock::now() + kFrameTimeout;
    for (;;) {
      VessaroFrameInfo now{};
      VessaroFrameInfo held{};
      host_.frameInfo(channel_, &now);
      host_.pictureFrameInfo(channel_, &held);
      if (now.captureTimeNs != held.captureTimeNs) return;
      if (Clock::now() > deadline) return;
      std::this_thread::sleep_for(kPollInterval);
    }
  }

 private:
  CaptureHost& host_;
  int channel_ = -1;
  Clock::duration period_{};
  Clock::time_point nextTick_{};
};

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

  if (const std::string problem = SetUpSimulator(options); !problem.empty()) {
    console.error(tool + ": " + problem);
    return kExitError;
  }
  PictureWriter writer(options.outputFolder.empty() ? fs::path(generation.defaultOutputFolder)
                                                    : fs::path(options.outputFolder));
  if (options.every > 0) {
    if (const std::string why = writer.prepare(); !why.empty()) {
      console.error(tool + ": cannot use " + writer.folder().string() +
                    " for the pictures: " + why);
      return kExitError;
    }
  }

  // The settings folder in force: --settings, else VESSARO_SETTINGS_DIR, else
  // the program's folder, as the library chooses.
  std::error_code ignored;
  const char* fromEnvironment = std::getenv("VESSARO_SETTINGS_DIR");
  const fs::path settingsFolder =
      !options.settingsFolder.empty()
          ? fs::absolute(options.settingsFolder, ignored).lexically_normal()
      : fromEnvironment != nullptr && *fromEnvironment != '\0'
          ? fs::absolute(fromEnvironment, ignored).lexically_normal()
          : ProgramFolder();
  console.line("Settings: " + (settingsFolder / generation.settingsFileName).string() +
               " (list them with: vessaro-settings show " + settingsFolder.string() + ")");
  console.line(options.every > 0
                   ? "Pictures: " + writer.folder().string() + " (every " +
                         (options.every == 1 ? std::string("frame")
                                             : std::to_string(options.every) + "th frame") +
                         ")"
                   : std::string("Pictures: none written (--every 0)"));

  MessageSink messages(generation, console);
  if (!options.settingsFolder.empty() &&
      generation.setSettingsFolder(options.settingsFolder.c_str()) == 0) {
    console.error(tool + ": --settings " + options.settingsFolder +
                  ": the library refused the folder (see its message above)");
    return kExitError;
  }
  std::unique_ptr<CaptureHost> host = generation.construct();
  if (const std::string settings = host->describeSettings(); !settings.empty())
    console.line("In force: " + settings);
  host->InitCard();
  const int channels = ChannelsInUse(*host);
  const bool capturing = host->Capture() != 0;
  FramePacer pacer(*host, channels);
  if (pacer.channel() < 0)
    console.line("No card in use converts frames: fetching " +
                 std::to_string(static_cast<int>(kFallbackRate)) + " times a second instead.");

  ProgressState state;
  CallTimes times;
  bool writeFailed = false;
  const auto start = Clock::now();
  while (!writeFailed) {
    if (options.frames ? state.frames >= *options.frames : state.elapsedSeconds >= options.seconds)
      break;
    if (state.frames > 0) pacer.waitForNextFrame();

    host->ReleasePictures();
    const auto called = Clock::now();
    host->FetchPictures();
    times.add(Clock::now() - called);

    for (int i = 0; i < host->pictureCount(); ++i) {
      if (host->picture(i) != nullptr) ++state.pictures;
    }
    if (options.every > 0 && state.frames % options.every == 0) {
      for (int i = 0; i < host->pictureCount() && !writeFailed; ++i) {
        if (const std::string why =
                writer.write(state.frames, host->pictureName(i), host->picture(i));
            !why.empty()) {
          console.error(tool + ": " + why);
          writeFailed = true;
        }
      }
    }
    ++state.frames;
    state.elapsedSeconds = Seconds(Clock::now() - start);
    console.progress(state);
  }
  console.finishProgress(state);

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
  console.line("  pictures written:  " + std::to_string(writer.written()) +
               (options.every > 0 ? " in " + writer.folder().string() : std::string()));
  console.line("  library messages:  " + std::to_string(messages.count()));

  if (writeFailed) return kExitError;
  if (state.pictures == 0) {
    console.line("No picture was fetched: see the messages above, and the settings in " +
                 (settingsFolder / generation.settingsFileName).string() + ".");
    return kExitProblems;
  }
  return messages.count() > 0 ? kExitProblems : kExitFine;
}

}  // namespace vessaro::grab
