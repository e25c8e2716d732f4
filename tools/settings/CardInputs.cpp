#include "CardInputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <linux/videodev2.h>

#include <vector>

#include <vessaro/CGVideo.h>

#include "CardConfig.h"
#include "Devices.h"
#include "Mapping.h"

namespace vessaro::tools {
namespace {

const char* InputTypeName(uint32_t type) {
  switch (type) {
    case V4L2_INPUT_TYPE_TUNER:
      return "tuner";
    case V4L2_INPUT_TYPE_CAMERA:
      return "camera";
    default:
      return "other";
  }
}

/// The signal on input `input` (the V4L2 input number) of card `card` (from
/// 1), asked through the card SDK as a capture asks it: the card opened, the
/// input selected, CGGetSignalStatus. The input `current` is selected again
/// afterwards, so that showing changes nothing. "signal", "no signal", or
/// why it cannot be told.
std::string SignalOn(int card, int input, int current) {
  HCG handle = 0;
  if (const int code = BeginCGCard(card, &handle); code != CG_OK)
    return std::string("signal unknown: ") + CGGetErrorString(code);
  int present = -1;
  int code = CGSetVideoSource(handle, 0, input);  // source 0: index is the input number
  if (code == CG_OK) code = CGGetSignalStatus(handle, &present);
  if (current >= 0 && current != input) CGSetVideoSource(handle, 0, current);
  EndCGCard(handle);
  if (code != CG_OK) return std::string("signal unknown: ") + CGGetErrorString(code);
  return present == 1 ? "signal" : "NO SIGNAL (no camera, or no lock)";
}

}  // namespace

void ShowCardInputs(const std::string& sdk, const std::filesystem::path& directory,
                    std::ostream& out) {
  if (sdk != "v4l2") {
    out << "Cards (VESSARO_CARD_SDK=sim): the simulator; it stores the video source and index "
           "and shows its test pattern on every card.\n";
    return;
  }
  // Generation 1 always asks for source 0, index 1; generation 2 as its file says.
  int source2 = -1, index2 = -1;
  const std::filesystem::path xml = directory / "CardConfig.xml";
  std::error_code error;
  if (std::filesystem::exists(xml, error)) {
    // A reader and settings of the tool's own: the library's state is left
    // alone. Its warnings were listed with the file.
    CNodaris reader;
    if (reader.OpenFile(std::filesystem::absolute(xml).string().c_str())) {
      std::vector<std::string> notices;
      const CardConfig config = LoadCardConfig(reader, CardConfig{}, notices);
      source2 = config.videoSource;
      index2 = config.sourceIndex;
    }
  }

  const std::vector<std::string> cards = cgv4l2::CardDevices();
  out << "Cards (VESSARO_CARD_SDK=v4l2): " << cards.size() << '\n';
  if (cards.empty()) out << "  no V4L2 capture device that can stream (see docs/real-cards.md)\n";
  for (size_t i = 0; i < cards.size(); ++i) {
    out << "  card " << i + 1 << ": ";
    if (cards[i].empty()) {
      out << "no device\n";
      continue;
    }
    const int fd = open(cards[i].c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    v4l2_capability capability{};
    if (fd < 0 || cgv4l2::Xioctl(fd, VIDIOC_QUERYCAP, &capability) != 0) {
      out << cards[i] << " (cannot be opened)\n";
      if (fd >= 0) close(fd);
      continue;
    }
    out << cards[i] << ", " << capability.card << " (" << capability.driver << ")\n";
    std::vector<v4l2_input> inputs;
    for (v4l2_input input{};; ++input.index) {
      if (cgv4l2::Xioctl(fd, VIDIOC_ENUMINPUT, &input) != 0) break;
      inputs.push_back(input);
    }
    int current = -1;
    if (cgv4l2::Xioctl(fd, VIDIOC_G_INPUT, &current) != 0) current = -1;
    close(fd);
    std::vector<uint32_t> types;
    for (const v4l2_input& input : inputs) types.push_back(input.type);
    const int input1 = cgv4l2::InputNumber(0, 1, types);
    const int input2 = source2 < 0 ? -1 : cgv4l2::InputNumber(source2, index2, types);
    for (size_t k = 0; k < inputs.size(); ++k) {
      out << "    input " << k << ": " << inputs[k].name << " (" << InputTypeName(inputs[k].type)
          << ")";
      if (static_cast<int>(k) == input1) out << "  <- generation 1";
      if (static_cast<int>(k) == input2) out << "  <- generation 2";
      if (static_cast<int>(k) == input1 || static_cast<int>(k) == input2)
        out << ", " << SignalOn(static_cast<int>(i) + 1, static_cast<int>(k), current);
      out << '\n';
    }
    if (input1 < 0) out << "    generation 1's source 0, index 1 names no input of this card\n";
    if (source2 >= 0 && input2 < 0)
      out << "    generation 2's source " << source2 << ", index " << index2
          << " names no input of this card\n";
  }
}

}  // namespace vessaro::tools
