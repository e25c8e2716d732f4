// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Pictures.h"

#include <cstring>

namespace py = pybind11;

namespace vessaro::python {

std::string ShapeText(const PictureShape& shape) {
  std::string text = "(" + std::to_string(shape.height) + ", " + std::to_string(shape.width);
  if (shape.channels != 1) text += ", " + std::to_string(shape.channels);
  return text + ")";
}

PictureShape ShapeOf(const IplImage& picture) {
  return PictureShape{picture.width, picture.height, picture.nChannels};
}

py::array_t<uint8_t> NewArray(const PictureShape& shape) {
  // NumPy's own call, with the sizes on the stack: array_t's constructor
  // allocates its shape and strides, at every picture of every call.
  auto& api = py::detail::npy_api::get();
  Py_intptr_t sizes[3] = {shape.height, shape.width, shape.channels};
  PyObject* array = api.PyArray_NewFromDescr_(
      api.PyArray_Type_, py::dtype::of<uint8_t>().release().ptr(), shape.channels == 1 ? 2 : 3,
      sizes, nullptr, nullptr, 0 /* C order */, nullptr);
  if (array == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::array_t<uint8_t>>(array);
}

py::array_t<uint8_t> CheckOut(const py::object& out, const PictureShape& shape,
                              const std::string& what) {
  // The checks first, the words only for a refusal: this runs at every call.
  std::string got;
  if (!py::isinstance<py::array>(out)) {
    got = "a " + std::string(py::str(py::type::of(out).attr("__name__")));
  } else {
    auto array = py::reinterpret_borrow<py::array>(out);
    const py::dtype dtype = array.dtype();
    const int flags = py::detail::array_proxy(array.ptr())->flags;
    const bool fits = dtype.kind() == 'u' && dtype.itemsize() == 1 &&
                      array.ndim() == (shape.channels == 1 ? 2 : 3) &&
                      array.shape(0) == shape.height && array.shape(1) == shape.width &&
                      (shape.channels == 1 || array.shape(2) == shape.channels);
    const bool contiguous = (flags & py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_) != 0;
    if (fits && contiguous && array.writeable()) {
      return py::reinterpret_borrow<py::array_t<uint8_t>>(out);
    }
    got = "an array of dtype " + std::string(py::str(out.attr("dtype"))) + " and shape " +
          std::string(py::str(out.attr("shape")));
    if (fits && !contiguous) got += " that is not C-contiguous";
    if (fits && contiguous) got += " that is read-only";
  }
  throw py::value_error("out must be a writable C-contiguous uint8 array of shape " + ShapeText(shape) +
                        " for " + what + "; got " + got);
}

void CopyPicture(const IplImage& picture, uint8_t* array) {
  const size_t row = static_cast<size_t>(picture.width) * picture.nChannels;
  if (static_cast<size_t>(picture.widthStep) == row) {
    std::memcpy(array, picture.imageData, row * picture.height);
    return;
  }
  for (int y = 0; y < picture.height; ++y) {
    std::memcpy(array + row * y, picture.imageData + static_cast<size_t>(picture.widthStep) * y,
                row);
  }
}

py::array_t<uint8_t> ArrayOwning(IplImage* picture) {
  const PictureShape shape = ShapeOf(*picture);
  if (static_cast<size_t>(picture->widthStep) ==
      static_cast<size_t>(picture->width) * picture->nChannels) {
    // Rows without padding: the picture's memory serves as the array's.
    py::capsule owner(picture, [](void* p) {
      IplImage* image = static_cast<IplImage*>(p);
      cvReleaseImage(&image);
    });
    auto* bytes = reinterpret_cast<uint8_t*>(picture->imageData);
    if (shape.channels == 1) return py::array_t<uint8_t>({shape.height, shape.width}, bytes, owner);
    return py::array_t<uint8_t>({shape.height, shape.width, shape.channels}, bytes, owner);
  }
  py::array_t<uint8_t> array = NewArray(shape);
  CopyPicture(*picture, array.mutable_data());
  cvReleaseImage(&picture);
  return array;
}

ArraySlot::~ArraySlot() {
  if (header_ != nullptr) cvReleaseImage(&header_);  // the header and its origin, never the bytes
}

IplImage* ArraySlot::lay(uint8_t* bytes, const PictureShape& shape) {
  if (header_ != nullptr && !(ShapeOf(*header_) == shape)) cvReleaseImage(&header_);
  if (header_ == nullptr) {
    header_ = cvCreateImageHeader(cvSize(shape.width, shape.height), IPL_DEPTH_8U, shape.channels);
    // What cvReleaseImage frees in place of the array's bytes, should the
    // library release the header.
    header_->imageDataOrigin = static_cast<char*>(cvAlloc(1));
    header_->imageSize = header_->widthStep * shape.height;
  }
  header_->imageData = reinterpret_cast<char*>(bytes);
  bytes_ = bytes;
  return header_;
}

bool ArraySlot::filled(const IplImage* picture) {
  // A released header's memory may come back as the new picture's header;
  // the bytes tell them apart.
  if (picture != nullptr && picture == header_ &&
      picture->imageData == reinterpret_cast<const char*>(bytes_)) {
    return true;
  }
  header_ = nullptr;
  return false;
}

}  // namespace vessaro::python
