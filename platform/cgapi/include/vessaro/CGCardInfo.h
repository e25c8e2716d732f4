// SPDX-License-Identifier: LGPL-2.1-or-later
// Capture card SDK, query part: what one card is and what it can deliver,
// asked without opening it, for tools that list the cards.
#pragma once

#include <vessaro/CGVideo.h>

#ifdef __cplusplus
extern "C" {
#endif

/// Capacities of the record. A card with more inputs, formats or sizes than
/// fit is described up to them; the totals tell how many it has.
#define CG_INFO_TEXT_SIZE 64
#define CG_INFO_MAX_INPUTS 16
#define CG_INFO_MAX_FORMATS 128
#define CG_INFO_MAX_SIZES 8

/// Kinds of input, as CGSetVideoSource's `source` counts them.
enum tagCG_INPUT_TYPE {
  CG_INPUT_OTHER = 0,   ///< neither camera nor tuner: selected by its number only
  CG_INPUT_CAMERA = 1,  ///< a camera input (composite, S-Video): source 1 counts these
  CG_INPUT_TUNER = 2    ///< a tuner: source 2 counts these
};

/// One input of a card.
typedef struct tagCG_INPUT_INFO {
  char name[CG_INFO_TEXT_SIZE];  ///< as the card names it ("S-Video 1"); NUL-terminated
  int32_t type;                  ///< tagCG_INPUT_TYPE
  /// CGSetVideoSource(handle, source, index) selects this input for source 0
  /// and index = its number (its place in `inputs`), and for source = `type`
  /// and index = `typeIndex`, its place among the inputs of its type (-1 for
  /// CG_INPUT_OTHER).
  int32_t typeIndex;
} tagCG_INPUT_INFO;

/// Frame sizes a format comes in: every width from minWidth to maxWidth in
/// steps of stepWidth, and the same for heights. A single size has minimum
/// equal to maximum and steps of 0.
typedef struct tagCG_FRAME_SIZES {
  int32_t minWidth;
  int32_t maxWidth;
  int32_t stepWidth;
  int32_t minHeight;
  int32_t maxHeight;
  int32_t stepHeight;
} tagCG_FRAME_SIZES;

/// One format the card's device delivers frames in. The SDK stores every
/// frame in the format CGSetVideoFormat chose; a device format whose bytes
/// are that layout already is copied, the others are converted.
typedef struct tagCG_FORMAT_INFO {
  char code[8];                         ///< short code: the FourCC ("YUYV"), the simulator's "ALL8"
  char description[CG_INFO_TEXT_SIZE];  ///< as the device describes it
  int32_t videoFormat;                  ///< the tagVIDEO_FORMAT whose layout it is, -1 for none
  int32_t sizeCount;                    ///< entries of `sizes` filled
  tagCG_FRAME_SIZES sizes[CG_INFO_MAX_SIZES];
} tagCG_FORMAT_INFO;

/// What CGGetCardInfo tells about a card. Plain data: it owns nothing, and
/// every text is NUL-terminated (a longer text is cut).
typedef struct tagCG_CARD_INFO {
  int32_t cardNumber;                ///< from 1, as asked
  char device[CG_INFO_TEXT_SIZE];    ///< "/dev/video0"; "simulated" for the simulator
  char cardName[CG_INFO_TEXT_SIZE];  ///< the card as its driver names it
  char driver[CG_INFO_TEXT_SIZE];    ///< "vivid", "cgsim"
  char bus[CG_INFO_TEXT_SIZE];       ///< where it sits ("platform:vivid-000", "PCI:0000:03:00.0")
  int32_t inputCount;                ///< entries of `inputs` filled
  int32_t inputTotal;                ///< inputs the card has (more than inputCount when cut)
  tagCG_INPUT_INFO inputs[CG_INFO_MAX_INPUTS];  ///< in the card's order: index = input number
  int32_t currentInput;                         ///< input number selected now, -1 when unknown
  int32_t signal;       ///< on the current input: 1 signal, 0 none, -1 unknown
  int32_t formatCount;  ///< entries of `formats` filled
  int32_t formatTotal;  ///< formats the device has (more than formatCount when cut)
  tagCG_FORMAT_INFO formats[CG_INFO_MAX_FORMATS];
} tagCG_CARD_INFO;

/// Describes card `cardNumber` (from 1) into `*info`: its device, driver and
/// bus, its inputs with the current one and its signal, and the formats and
/// sizes it delivers. `size` is sizeof(tagCG_CARD_INFO) as the caller was
/// built with. Needs no open card and changes nothing on the card: a card
/// that snaps in this process or another goes on undisturbed. Fails with
/// CG_ERR_NO_CARD for a card that does not exist, CG_ERR_INVALID_ARGUMENT
/// for a null `info` or a `size` below sizeof(tagCG_CARD_INFO) (the record
/// is left alone). After any other failure `*info` holds cardNumber and what
/// could be learnt (the device of a card that has one), zero counts for
/// what could not, and currentInput and signal -1 unless known. The
/// simulator answers CG_ERR_DEVICE_GONE for a removed card, with the record
/// filled. The record is the caller's; the SDK keeps no pointer into it. Thread: any.
/// V4L2: asks the device with VIDIOC_QUERYCAP, VIDIOC_ENUMINPUT,
/// VIDIOC_G_INPUT, VIDIOC_ENUM_FMT and VIDIOC_ENUM_FRAMESIZES; a device that
/// cannot be opened gives its status (CG_ERR_DEVICE_ACCESS, ...).
CG_API int CGGetCardInfo(int cardNumber, tagCG_CARD_INFO* info, int size);

/// The input number that CGSetVideoSource(handle, source, index) selects on
/// the card `info` describes, -1 when the pair names none of its inputs:
/// source 0 counts every input (index = input number), source 1 the camera
/// inputs, source 2 the tuners, each from index 0 in the card's order.
/// A plain function of the record, in the header so that it is the same
/// wherever the record is read. Thread: any.
static inline int CGInputOfSource(const tagCG_CARD_INFO* info, int source, int index) {
  if (!info || index < 0) return -1;
  if (source == 0) return index < info->inputTotal ? index : -1;
  if (source != CG_INPUT_CAMERA && source != CG_INPUT_TUNER) return -1;
  for (int number = 0; number < info->inputCount && number < CG_INFO_MAX_INPUTS; ++number) {
    if (info->inputs[number].type == source && info->inputs[number].typeIndex == index)
      return number;
  }
  return -1;
}

#ifdef __cplusplus
}
#endif
