#include "GrabRun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include <vessaro/CGSim.h>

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
constexpr double kFallbackRate = 25.0;  // fetches a second when no card captures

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

/// One fetch per new frame of card 1, or per frame period when it does not
/// capture.
class FramePacer {
 public:
  /// Call right after snapping started on `cards` cards (1 to `cards`);
  /// `before` are the counts from just before. Waits until each of them has
  /// captured two frames (the first is then converted), at most kStartTimeout.
  FramePacer(const FrameCounts& before, int cards) {
    cards = std::clamp(cards, 0, FrameCounts::kCards);
    const auto deadline = Clock::now() + kStartTimeout;
    for (;;) {
      const FrameCounts now = CountFrames();
      bool waiting = false;
      for (int i = 0; i < cards; ++i) waiting = waiting || now.captured[i] - before.captured[i] < 2;
      if (!waiting || Clock::now() > deadline) break;
      std::this_thread::sleep_for(kPollInterval);
    }
    if (cards > 0 && CGSimFramesCaptured(1) > before.captured[0]) {
      card_ = 1;
      lastSeen_ = CGSimFramesCaptured(card_);
    } else {
      const double rate = CGSimGetFrameRate();
      period_ = std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(1.0 / (rate > 0 ? rate : kFallbackRate)));
      nextTick_ = Clock::now();
    }
  }

  /// The card paced on (from 1), or 0 when no card captures.
  int card() const { return card_; }

  /// Waits for the next frame of the paced card, at most kFrameTimeout.
  void waitForNextFrame() {
    if (card_ == 0) {
      nextTick_ += period_;
      std::this_thread::sleep_until(nextTick_);
      return;
    }
    const auto deadline = Clock::now() + kFrameTimeout;
    for (;;) {
      const long long captured = CGSimFramesCaptured(card_);
      if (captured > lastSeen_) {
        lastSeen_ = captured;
        return;
      }
      if (Clock::now() > deadline) return;
      std::this_thread::sleep_for(kPollInterval);
    }
  }

 private:
  int card_ = 0;
  long long lastSeen_ = 0;
  Clock::duration period_{};
  Clock::time_point nextTick_{};
};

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

int RunGrab(const GrabGeneration& generation, int argc, const char* const* argv,
            std::ostream& out, std::ostream& err, bool terminal) {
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
      console.error(tool + ": cannot use " + writer.folder().string() + " for the pictures: " + why);
      return kExitError;
    }
  }

  const fs::path settingsFolder = ProgramFolder();
  console.line("Settings: " + (settingsFolder / generation.settingsFileName).string() +
               " (list them with: vessaro-settings show " + settingsFolder.string() + ")");
  console.line(options.every > 0
                   ? "Pictures: " + writer.folder().string() + " (every " +
                         (options.every == 1 ? std::string("frame") :
                                               std::to_string(options.every) + "th frame") +
                         ")"
                   : std::string("Pictures: none written (--every 0)"));

  MessageSink messages(generation, console);
  std::unique_ptr<CaptureHost> host = generation.construct();
  if (const std::string settings = host->describeSettings(); !settings.empty())
    console.line("In force: " + settings);
  host->InitCard();
  const int channels = host->channelsInUse();
  const FrameCounts before = CountFrames();
  const bool capturing = host->Capture() != 0;
  FramePacer pacer(before, channels);
  if (pacer.card() == 0)
    console.line("Card 1 is not capturing frames: fetching at the frame rate instead.");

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
        if (const std::string why = writer.write(state.frames, host->pictureName(i), host->picture(i));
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

  if (capturing) host->Capture();  // stops snapping
  const FrameCounts after = CountFrames();
  std::string sizes;
  for (int i = 0; i < host->pictureCount(); ++i) {
    const IplImage* picture = host->picture(i);
    sizes += (sizes.empty() ? "" : ", ") + host->pictureName(i) + " " +
             (picture ? std::to_string(picture->width) + " x " + std::to_string(picture->height)
                      : std::string("none"));
  }
  host.reset();  // releases the pictures, then destroys the capture object

  std::string frames;
  for (int i = 0; i < FrameCounts::kCards; ++i) {
    frames += (i ? ", card " : "card ") + std::to_string(i + 1) + " " +
              std::to_string(after.captured[i] - before.captured[i]);
  }
  console.line("Summary");
  console.line("  frames captured:   " + frames);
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
