// SPDX-License-Identifier: LGPL-2.1-or-later
// Generation<Library>: the one implementation of Capture (Capture.h) for
// both generations, Library being Vessaro (Generation1.h) or CVessaro
// (Generation2.h). What differs between them comes from
// GenerationTraits<Library>:
//   static const GenerationInfo& Info();
//   static bool TakePicture(Library&, int channel, IplImage*& picture);
//   static void TakePictures(Library&, std::vector<IplImage*>& pictures);
//   static int PacingChannel(int channel);
//   static std::string NoPictureText(int channel);  // the settings give no picture
//
// A program links one generation library and includes its traits header;
// the threads are those of Capture.h.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <vessaro/CardStatus.h>

#include "CallGate.h"
#include "Capture.h"
#include "ChannelState.h"
#include "GenerationClaim.h"
#include "SettingsRule.h"

namespace vessaro::host {

template <class Library>
struct GenerationTraits;

template <class Library>
class Generation final : public Capture {
 public:
  using Traits = GenerationTraits<Library>;

  /// Opens the generation's capture: takes the cards for it
  /// (GenerationClaim), finds the settings folder by the rule
  /// (SettingsRule.h) and puts it in force in the library, then makes the
  /// library object, which reads the settings and opens the cards, stopped.
  /// Null, with `problem`, when the other generation holds the cards, no
  /// place holds the settings file, or the library refuses the folder. The
  /// library's own problems (no card, a file it cannot read) go to its
  /// message handler, and the capture is made all the same. Thread: any; the
  /// caller becomes the owner.
  static std::unique_ptr<Generation> Open(const CaptureOptions& options, OpenProblem& problem) {
    GenerationClaim claim;
    if (!GenerationClaim::Take(Traits::Info().number, options.holder, claim, problem.text)) {
      problem.kind = OpenProblem::Kind::kOtherGeneration;
      return nullptr;
    }
    SettingsChoice choice = options.choice != nullptr
                                ? *options.choice
                                : ChooseSettingsFolderOfThisProcess(
                                      options.settingsDir, Traits::Info().settingsFileName);
    if (!choice.found()) {
      problem = NoSettingsProblem(choice, Traits::Info().settingsFileName, options.settingsOption);
      return nullptr;
    }
    // The library finds the environment's and the program's folder by its
    // own rule; any other is told to it.
    if (!PutInForce(choice.libraryFindsIt() ? std::string() : choice.folder.string())) {
      problem = RefusedFolderProblem(choice, options.settingsOption);
      return nullptr;
    }
    std::unique_ptr<Generation> generation(new Generation(std::move(claim), std::move(choice)));
    generation->library_ = std::make_unique<Library>();
    return generation;
  }

  /// The library's VessaroSetSettingsFolder (refused, with its message, while
  /// a capture object of the library lives), remembered: Open tells the
  /// library only what differs from what was told last. `folder` null goes
  /// back to the library's own rule. 1 when in force. Thread: any.
  static int SetSettingsFolder(const char* folder) {
    // Outside the lock: a refusal calls the message handler, host code.
    if (Traits::Info().setSettingsFolder(folder) == 0) return 0;
    std::lock_guard<std::mutex> lock(ToldMutex());
    Told() = folder != nullptr ? folder : "";
    return 1;
  }

  ~Generation() override {
    Stop();
    for (IplImage*& picture : kept_) cvReleaseImage(&picture);
    library_.reset();  // closes the cards; the claim goes last
  }

  /// The library object, for the generation's own calls. The owner's thread,
  /// outside every other call of this capture but WaitFrame and
  /// ChannelStatus.
  Library& library() { return *library_; }

  const GenerationInfo& generation() const override { return Traits::Info(); }
  const SettingsChoice& settings() const override { return choice_; }

  bool Start() override {
    CallGate::Control turn(gate_);
    library_->InitCard();
    if (library_->QueryCardStatus() != CardCapturing) library_->Capture();
    return library_->QueryCardStatus() == CardCapturing;
  }
  void Stop() override {
    CallGate::Control turn(gate_);
    if (library_->QueryCardStatus() == CardCapturing) library_->Capture();
  }
  void Reload() override {
    CallGate::Control turn(gate_);
    library_->UpdateSetting();
  }
  bool Capturing() override {
    CallGate::Control turn(gate_);
    return library_->QueryCardStatus() == CardCapturing;
  }
  bool FrameInfo(int channel, VessaroFrameInfo& info) override {
    CallGate::Control turn(gate_);
    return library_->GetFrameInfo(channel, &info) != 0;
  }
  bool PictureFrameInfo(int channel, VessaroFrameInfo& info) override {
    CallGate::Control turn(gate_);
    return library_->GetPictureFrameInfo(channel, &info) != 0;
  }
  void TakePictures(std::vector<IplImage*>& pictures) override {
    CallGate::Control turn(gate_);
    Traits::TakePictures(*library_, pictures);
  }

  bool WaitFrame(int channel, int64_t afterFrameNumber, int timeoutMs, VessaroFrameInfo& info,
                 VessaroWaitCancel* cancel) override {
    return library_->WaitFrameInfo(channel, afterFrameNumber, timeoutMs, &info, cancel) != 0;
  }
  bool ChannelStatus(int channel, VessaroChannelStatus& status) override {
    return library_->GetChannelStatus(channel, &status) != 0;
  }
  int PacingChannel(int channel) const override { return Traits::PacingChannel(channel); }

  bool Format(int channel, PictureFormat& format, std::string& problem) override {
    IplImage* picture = nullptr;
    VessaroFrameInfo info{};
    const bool given = TakePicture(channel, picture, info);
    if (!given || picture == nullptr) {
      cvReleaseImage(&picture);
      problem = PacingIndex(channel) < 0 ? NoSuchChannelText(channel)
                                         : Traits::NoPictureText(channel);
      return false;
    }
    format = {picture->width, picture->height, picture->nChannels};
    cvReleaseImage(&picture);
    if (format.channels != 1 && format.channels != 3) {
      problem = ChannelLabel(channel) + " gives pictures of " + std::to_string(format.channels) +
                " channels; set an 8-bit grey or a colour video format in " +
                Traits::Info().settingsFileName;
      return false;
    }
    return true;
  }

  bool TakePicture(int channel, IplImage*& picture, VessaroFrameInfo& info) override {
    const int pacing = PacingIndex(channel);
    if (pacing < 0) return false;
    CallGate::Picture gate(gate_);
    std::lock_guard<std::mutex> turn(pictureMutexes_[static_cast<size_t>(pacing)]);
    return TakeLocked(channel, picture, info);
  }

  bool CopyPicture(int channel, const PictureFormat& format, uint8_t* bytes, size_t stride,
                   VessaroFrameInfo& info) override {
    const int pacing = PacingIndex(channel);
    if (pacing < 0 || stride < static_cast<size_t>(format.width) * format.channels) return false;
    CallGate::Picture gate(gate_);
    std::lock_guard<std::mutex> turn(pictureMutexes_[static_cast<size_t>(pacing)]);
    IplImage*& picture = kept_[static_cast<size_t>(pacing)];
    if (!TakeLocked(channel, picture, info) || picture == nullptr ||
        !(PictureFormat{picture->width, picture->height, picture->nChannels} == format))
      return false;
    const size_t row = static_cast<size_t>(format.width) * format.channels;
    for (int y = 0; y < format.height; ++y) {
      std::memcpy(bytes + stride * static_cast<size_t>(y),
                  picture->imageData + static_cast<size_t>(picture->widthStep) * y, row);
    }
    return true;
  }

 private:
  Generation(GenerationClaim claim, SettingsChoice choice)
      : claim_(std::move(claim)), choice_(std::move(choice)) {}

  /// The index of `channel`'s pacing channel among the picture locks, or -1
  /// for a channel outside 0 to kChannels - 1.
  static int PacingIndex(int channel) {
    if (channel < 0 || channel >= kChannels) return -1;
    return Traits::PacingChannel(channel);
  }

  /// With the picture locks of `channel` held.
  bool TakeLocked(int channel, IplImage*& picture, VessaroFrameInfo& info) {
    if (!Traits::TakePicture(*library_, channel, picture)) return false;
    return library_->GetPictureFrameInfo(Traits::PacingChannel(channel), &info) != 0;
  }

  /// Tells the library `wanted` (empty: its own rule) unless it was the last
  /// thing told, so that a second capture object of generation 1 opened with
  /// the same folder is not refused for the first one living.
  static bool PutInForce(const std::string& wanted) {
    {
      std::lock_guard<std::mutex> lock(ToldMutex());
      if (wanted == Told()) return true;
    }
    return SetSettingsFolder(wanted.empty() ? nullptr : wanted.c_str()) != 0;
  }

  // What this copy of the layer last told the library (per program or
  // module; a folder told by other code is not known here).
  static std::mutex& ToldMutex() {
    static std::mutex mutex;  // guards Told()
    return mutex;
  }
  static std::string& Told() {
    static std::string told;  // empty: nothing, the library's own rule
    return told;
  }

  GenerationClaim claim_;  ///< the cards of the process, given back last
  const SettingsChoice choice_;
  std::unique_ptr<Library> library_;  ///< owned; made by Open, destroyed before the claim
  /// The control calls alone, the picture calls together (the library takes
  /// pictures of different channels at once only when no other call runs).
  CallGate gate_;
  /// One per pacing channel: the picture calls that follow it take turns.
  std::array<std::mutex, kChannels> pictureMutexes_;
  /// CopyPicture's own pictures, one per pacing channel, refilled by each
  /// call; guarded by that channel's picture mutex.
  std::array<IplImage*, kChannels> kept_{};
};

/// Opens generation `Library`'s capture as a Capture (Generation::Open), for
/// a program that chooses the generation at run time.
template <class Library>
std::unique_ptr<Capture> OpenCapture(const CaptureOptions& options, OpenProblem& problem) {
  return Generation<Library>::Open(options, problem);
}

}  // namespace vessaro::host
