// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Simulator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Environment.h"

namespace vessaro::cgsim {
namespace {

Defaults LoadDefaults() {
  std::vector<std::string> complaints;
  // Every complaint goes to stderr, and the defaults are still used.
  Defaults defaults = ReadDefaults([](const char* name) { return std::getenv(name); }, complaints);
  for (const std::string& complaint : complaints)
    std::fprintf(stderr, "cgsim: %s\n", complaint.c_str());
  return defaults;
}

}  // namespace

Simulator& Simulator::Instance() {
  // Initialising a function-local static is thread-safe, so concurrent first calls make one
  // instance.
  static Simulator* instance = new Simulator();  // never destroyed, see the header
  return *instance;
}

Simulator::Simulator() : memory_(0) {
  const Defaults defaults = LoadDefaults();
  // Memory is created empty and sized only once the defaults have been read.
  memory_.Resize(defaults.staticMemoryBytes);
  for (int i = 0; i < kMaxCards; ++i)
    cards_[i] = std::make_unique<Card>(i + 1, memory_, frameRate_);
  cardTotal_.store(defaults.cardTotal);
  frameRate_.store(defaults.framesPerSecond);
  trace_.SetEnabled(defaults.trace);
  // Only cards within the total get a source, because SetSourceImage looks cards up through
  // CardByNumber. On failure, FindPictures runs again just to print the reason.
  for (int card = 1; card <= defaults.cardTotal; ++card) {
    const std::string& path = defaults.sources[card - 1];
    if (!path.empty() && SetSourceImage(card, path.c_str()) != CG_OK)
      std::fprintf(stderr, "cgsim: CGSIM_SOURCE%d: %s; card %d shows its test pattern\n", card,
                   FindPictures(path).problem.c_str(), card);
  }
}

Card* Simulator::CardByNumber(int number) {
  // Card objects above cardTotal still exist but give null here, so a Reset to fewer cards hides
  // them.
  if (number < 1 || number > cardTotal_.load()) return nullptr;
  return cards_[number - 1].get();
}

Card* Simulator::CardByHandle(HCG handle) { return CardByNumber(CardNumberOfHandle(handle)); }

int Simulator::TraceNumber(HCG handle) const {
  const int number = CardNumberOfHandle(handle);
  const uint32_t serial = SerialOfHandle(handle);
  // Checked against kMaxCards rather than cardTotal, and the serial against how many handles the
  // card has issued; serial 0 or one not yet issued shows as 0.
  if (number < 1 || number > kMaxCards || serial < 1 || serial > cards_[number - 1]->issued())
    return 0;
  return number;
}

void Simulator::SetFrameRate(double framesPerSecond) {
  frameRate_.store(UsableFrameRate(framesPerSecond));
  // The rate is stored before the cards are told, so each card reads the new value.
  for (auto& card : cards_) card->FrameRateChanged();
}

void Simulator::Reset(int cardTotal) {
  std::lock_guard<std::mutex> lock(controlMutex_);
  frameRate_.store(0.0);
  for (auto& card : cards_) card->Reset();
  // Clamped: a negative total gives 0 cards, and one above kMaxCards gives kMaxCards.
  cardTotal_.store(std::clamp(cardTotal, 0, kMaxCards));
  memory_.Reset();
  plans_.Clear();
  // The trace is enabled and emptied whatever the environment chose at load.
  trace_.SetEnabled(true);
  trace_.Clear();
}

int Simulator::SetSourceImage(int cardNumber, const char* path) {
  Card* card = CardByNumber(cardNumber);
  if (!card) return CG_ERR_NO_CARD;
  // A null or empty path returns the card to its test pattern.
  if (!path || !*path) {
    card->SetSource(nullptr);
    return CG_OK;
  }
  auto source = std::make_shared<FrameSource>();
  source->kind = FrameSource::Kind::kPictures;
  source->pictures = FindPictures(path).files;
  // The reason from FindPictures is not passed on; callers get only CG_ERR_SOURCE_IMAGE.
  if (source->pictures.empty()) return CG_ERR_SOURCE_IMAGE;
  card->SetSource(std::move(source));
  return CG_OK;
}

void Simulator::StopSnapThreads() {
  std::lock_guard<std::mutex> lock(controlMutex_);
  for (auto& card : cards_) card->StopThread();
}

namespace {

// Makes the simulator as the library loads (reading the environment once)
// and joins its snap threads as it unloads.
struct LoadAndUnload {
  // A namespace-scope object: it is constructed when the library's static objects are initialised
  // and destroyed when they are torn down.
  LoadAndUnload() { Simulator::Instance(); }
  ~LoadAndUnload() { Simulator::Instance().StopSnapThreads(); }
} gLoadAndUnload;

}  // namespace

}  // namespace vessaro::cgsim
