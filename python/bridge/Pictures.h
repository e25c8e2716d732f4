// SPDX-License-Identifier: LGPL-2.1-or-later
// Pictures as NumPy arrays.
//
// Every picture of the libraries is 8-bit: one channel (grey) or three (B, G,
// R). Its array is uint8, C-contiguous, (height, width) or (height, width, 3).
//
// One copy: the library refills a picture in place when it has the right
// size and row step (a picture of cvCreateImage). An ArraySlot is an image
// header laid over an array's bytes that the library takes for such a
// picture, so the library's copy lands straight in the array. Should the
// library not take it (the settings changed the size meanwhile), it releases
// the header as its own picture: the header and the "origin" it frees are
// small blocks of OpenCV's allocator made for that, never the array's bytes.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include <opencv2/core/core_c.h>

#include "Capture.h"

namespace vessaro::python {

/// The size of a picture: rows, columns and 8-bit channels per pixel, as the
/// hosting layer gives it.
using PictureShape = host::PictureFormat;

/// Rows of an array of `shape` lie as cvCreateImage lays them (whole
/// multiples of 4 bytes), so an ArraySlot can take the library's copy.
inline bool SlotFits(const PictureShape& shape) {
  return shape.stride() == static_cast<size_t>(shape.width) * shape.channels;
}

/// "(576, 768, 3)", as NumPy writes the shape.
std::string ShapeText(const PictureShape& shape);

/// The shape of `picture` (8-bit, 1 or 3 channels).
PictureShape ShapeOf(const IplImage& picture);

/// A new uninitialised array of `shape`. GIL held.
pybind11::array_t<uint8_t> NewArray(const PictureShape& shape);

/// `out` when it is a writable C-contiguous uint8 array of `shape`; else
/// raises ValueError naming the shape needed and what `out` is, for `what`
/// ("channel 1"). GIL held.
pybind11::array_t<uint8_t> CheckOut(const pybind11::object& out, const PictureShape& shape,
                                    const std::string& what);

/// Copies `picture` row by row into `array` (of its shape). Any thread.
void CopyPicture(const IplImage& picture, uint8_t* array);

/// A new array holding `picture`; the picture is released or becomes the
/// array's memory. GIL held.
pybind11::array_t<uint8_t> ArrayOwning(IplImage* picture);

/// An image header laid over an array's bytes for the library to refill in
/// place as its picture, or to release. Kept from call to call (one per
/// channel): laying it over the next call's array costs nothing, where a new
/// header costs two allocations. Used by one call at a time (inside a turn),
/// GIL held or not; the array must outlive the call it is handed to.
class ArraySlot {
 public:
  ArraySlot() = default;
  ~ArraySlot();
  ArraySlot(const ArraySlot&) = delete;
  ArraySlot& operator=(const ArraySlot&) = delete;

  /// The header, laid over `bytes`, an array of `shape` (SlotFits); made
  /// anew when there is none or it was laid over another shape. To be
  /// handed to the library in place of a picture.
  IplImage* lay(uint8_t* bytes, const PictureShape& shape);
  /// After the call: true when `picture` (what the library left in the
  /// header's place) is the header, refilled. Otherwise the library
  /// released the header, and the next lay() makes another.
  bool filled(const IplImage* picture);

 private:
  IplImage* header_ = nullptr;
  const uint8_t* bytes_ = nullptr;  // what header_ was last laid over
};

}  // namespace vessaro::python
