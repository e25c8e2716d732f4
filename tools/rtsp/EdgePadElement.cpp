// SPDX-License-Identifier: LGPL-2.1-or-later
// Threads: caps and buffers on GStreamer's streaming thread, as
// GstBaseTransform calls them.
#include "EdgePadElement.h"

#include <initializer_list>

#include <gst/base/gstbasetransform.h>
#include <gst/video/video.h>

#include "EdgePad.h"

namespace vessaro::rtsp {
namespace {

// Both pads take these caps. They are single-plane packed formats, which Transform needs because
// it copies plane 0 alone.
constexpr const char* kCaps =
    "video/x-raw, format = (string) { GRAY8, BGR }, width = (int) [ 1, 16384 ], "
    "height = (int) [ 1, 16384 ], framerate = (fraction) [ 0/1, 1000/1 ]";

// Property ids start at 1; GObject keeps 0 for itself.
enum Property { kPropBlock = 1 };

// The instance; parent must come first for the casts from GstBaseTransform* and GObject* to hold.
struct EdgePad {
  GstBaseTransform parent;
  int block;         ///< set before the caps are negotiated (READY)
  GstVideoInfo in;   ///< the negotiated input; streaming thread's
  GstVideoInfo out;  ///< the negotiated output; streaming thread's
};

struct EdgePadClass {
  GstBaseTransformClass parent;
};

// Set in ClassInit; FixateCaps hands the remaining fixation to it.
GstBaseTransformClass* gParentClass = nullptr;

// One of a structure's size fields mapped towards the output (grown to whole
// blocks) or towards the input (up to a block less one pixel smaller).
void MapSize(GstStructure* structure, const char* field, GstPadDirection direction, int block) {
  // Only a fixed int or an int range is mapped. Any other form of the field is left as it is.
  const GValue* value = gst_structure_get_value(structure, field);
  if (!value) return;
  int low, high;
  if (G_VALUE_HOLDS_INT(value)) {
    low = high = g_value_get_int(value);
  } else if (GST_VALUE_HOLDS_INT_RANGE(value)) {
    low = gst_value_get_int_range_min(value);
    high = gst_value_get_int_range_max(value);
  } else {
    return;
  }
  // Towards the output both ends grow: with block 8, 556 gives 560 and the range [1, 16384] gives
  // [8, 16384]. Towards the input only the low end shrinks, by up to block - 1: an output of 560
  // accepts 553 to 560, and a low end of 8 or less gives 1.
  if (direction == GST_PAD_SINK) {
    low = WholeBlocks(low, block);
    high = WholeBlocks(high, block);
  } else {
    low = low > block ? low - (block - 1) : 1;
  }
  // A range whose ends meet is stored as a single int, as a fixed input of 556 becomes a fixed
  // 560.
  if (low == high)
    gst_structure_set(structure, field, G_TYPE_INT, low, nullptr);
  else
    gst_structure_set(structure, field, GST_TYPE_INT_RANGE, low, high, nullptr);
}

// Maps the sizes of each structure to the other pad's side and leaves format and framerate as they
// are. It then intersects the result with the filter, keeping the filter's order first.
GstCaps* TransformCaps(GstBaseTransform* trans, GstPadDirection direction, GstCaps* caps,
                       GstCaps* filter) {
  const int block = reinterpret_cast<EdgePad*>(trans)->block;
  GstCaps* result = gst_caps_copy(caps);
  for (guint i = 0; i < gst_caps_get_size(result); ++i) {
    GstStructure* structure = gst_caps_get_structure(result, i);
    MapSize(structure, "width", direction, block);
    MapSize(structure, "height", direction, block);
  }
  if (filter) {
    GstCaps* both = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(result);
    result = both;
  }
  return result;
}

// The output of a fixed input is that input grown to whole blocks.
GstCaps* FixateCaps(GstBaseTransform* trans, GstPadDirection direction, GstCaps* caps,
                    GstCaps* othercaps) {
  // Only the output chosen from a known input is steered; the other direction uses the parent's
  // fixation alone.
  if (direction == GST_PAD_SINK) {
    const int block = reinterpret_cast<EdgePad*>(trans)->block;
    const GstStructure* in = gst_caps_get_structure(caps, 0);
    int width = 0, height = 0;
    // othercaps may be shared, so it is made writable before its structure is changed.
    othercaps = gst_caps_make_writable(othercaps);
    GstStructure* out = gst_caps_get_structure(othercaps, 0);
    if (gst_structure_get_int(in, "width", &width))
      gst_structure_fixate_field_nearest_int(out, "width", WholeBlocks(width, block));
    if (gst_structure_get_int(in, "height", &height))
      gst_structure_fixate_field_nearest_int(out, "height", WholeBlocks(height, block));
  }
  // The parent fixes whatever is still open, such as the framerate.
  return gParentClass->fixate_caps(trans, direction, caps, othercaps);
}

// Keeps both video infos for Transform. Passthrough is on when the sizes already match, e.g. 560 x
// 752 with block 8, so such buffers go through without a copy.
gboolean SetCaps(GstBaseTransform* trans, GstCaps* incaps, GstCaps* outcaps) {
  auto* self = reinterpret_cast<EdgePad*>(trans);
  if (!gst_video_info_from_caps(&self->in, incaps) || !gst_video_info_from_caps(&self->out, outcaps))
    return FALSE;
  gst_base_transform_set_passthrough(trans, self->in.width == self->out.width &&
                                                self->in.height == self->out.height);
  return TRUE;
}

// One frame of the given caps is the unit the base class uses when it sizes buffers.
gboolean GetUnitSize(GstBaseTransform*, GstCaps* caps, gsize* size) {
  GstVideoInfo info;
  if (!gst_video_info_from_caps(&info, caps)) return FALSE;
  *size = info.size;
  return TRUE;
}

GstFlowReturn Transform(GstBaseTransform* trans, GstBuffer* inbuf, GstBuffer* outbuf) {
  auto* self = reinterpret_cast<EdgePad*>(trans);
  GstVideoFrame in, out;
  // Both frames are mapped. If the output cannot be mapped, the input's mapping is released before
  // the error is returned.
  if (!gst_video_frame_map(&in, &self->in, inbuf, GST_MAP_READ)) return GST_FLOW_ERROR;
  if (!gst_video_frame_map(&out, &self->out, outbuf, GST_MAP_WRITE)) {
    gst_video_frame_unmap(&in);
    return GST_FLOW_ERROR;
  }
  // Bytes per pixel: 1 for GRAY8, 3 for BGR. Both pictures get the same value because
  // TransformCaps never changes the format.
  const int pixelBytes = GST_VIDEO_FRAME_COMP_PSTRIDE(&in, 0);
  PadWithEdges({static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&in, 0)), self->in.width,
                self->in.height, pixelBytes,
                static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&in, 0))},
               {static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&out, 0)), self->out.width,
                self->out.height, pixelBytes,
                static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&out, 0))});
  // Releases the mappings in reverse order of mapping.
  gst_video_frame_unmap(&out);
  gst_video_frame_unmap(&in);
  return GST_FLOW_OK;
}

// block is read by caps negotiation. GST_PARAM_MUTABLE_READY marks it as changeable only up to
// READY.
void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  if (id == kPropBlock)
    reinterpret_cast<EdgePad*>(object)->block = g_value_get_int(value);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  if (id == kPropBlock)
    g_value_set_int(value, reinterpret_cast<EdgePad*>(object)->block);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

// Connects the property, the pad templates and the base class's negotiation and transform steps to
// the functions above.
void ClassInit(gpointer klass, gpointer) {
  gParentClass = GST_BASE_TRANSFORM_CLASS(g_type_class_peek_parent(klass));
  GObjectClass* object = G_OBJECT_CLASS(klass);
  object->set_property = SetProperty;
  object->get_property = GetProperty;
  g_object_class_install_property(
      object, kPropBlock,
      g_param_spec_int("block", "Block", "Width and height grow to multiples of this", 1, 64, 8,
                       static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                GST_PARAM_MUTABLE_READY)));
  GstElementClass* element = GST_ELEMENT_CLASS(klass);
  gst_element_class_set_static_metadata(
      element, "Vessaro edge padding", "Filter/Video",
      "Grows pictures to whole blocks with their own edge pixels, for RTP's JPEG payload (8) "
      "and H.264 (2)",
      "Vessaro");
  // Gives sink and src the same template caps. The template takes its own reference, so the local
  // one is dropped.
  for (const GstPadDirection direction : {GST_PAD_SINK, GST_PAD_SRC}) {
    GstCaps* caps = gst_caps_from_string(kCaps);
    gst_element_class_add_pad_template(
        element, gst_pad_template_new(direction == GST_PAD_SINK ? "sink" : "src", direction,
                                      GST_PAD_ALWAYS, caps));
    gst_caps_unref(caps);
  }
  GstBaseTransformClass* base = GST_BASE_TRANSFORM_CLASS(klass);
  base->transform_caps = TransformCaps;
  base->fixate_caps = FixateCaps;
  base->set_caps = SetCaps;
  base->get_unit_size = GetUnitSize;
  base->transform = Transform;
  // With identical in and out caps, the base class forwards buffers without calling Transform.
  base->passthrough_on_same_caps = TRUE;
}

// Sets a default of 8, the same as the property's.
void InstanceInit(GTypeInstance* instance, gpointer) {
  auto* self = reinterpret_cast<EdgePad*>(instance);
  self->block = 8;
  gst_video_info_init(&self->in);
  gst_video_info_init(&self->out);
}

}  // namespace

bool RegisterEdgePadElement() {
  const GType type = g_type_register_static_simple(
      GST_TYPE_BASE_TRANSFORM, g_intern_static_string("VessaroEdgePad"), sizeof(EdgePadClass),
      ClassInit, sizeof(EdgePad), InstanceInit, static_cast<GTypeFlags>(0));
  // A null plugin registers the element for this process alone. With rank none it is never picked
  // automatically, only named in a launch text.
  return gst_element_register(nullptr, kEdgePadElement, GST_RANK_NONE, type);
}

}  // namespace vessaro::rtsp
