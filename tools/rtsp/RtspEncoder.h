// SPDX-License-Identifier: LGPL-2.1-or-later
// How a channel's pictures become an RTSP stream: H.264 with x264enc, or
// JPEG with jpegenc, each behind GStreamer's payloader, and the sizes each
// takes whole. The same for every Vessaro RTSP server. Thread: any, after
// gst_init.
#pragma once

#include <string>

namespace vessaro::rtsp {

/// The encoder `requested` ("h264", "jpeg", or empty for h264 where x264enc
/// is installed, else jpeg), or empty with `problem` naming the package to
/// install (or the other encoder) when its elements are missing.
std::string ChooseEncoder(const std::string& requested, std::string& problem);

/// The block an encoder needs whole: RTP's JPEG payload carries sizes in
/// blocks of 8 pixels, x264 takes 4:2:0 pictures of even sizes only.
int EncoderBlock(const std::string& encoder);

/// The part of a channel's launch text after its source: the edge padding
/// (pictures grown to whole blocks), a queue that keeps the newest picture,
/// the conversion and the encoder, ending in the payloader pay0.
std::string EncodeLaunch(const std::string& encoder);

/// What a channel of `width` x `height` looks like to clients of `encoder`:
/// empty when it goes out as it is, else the sentence saying the size it
/// grows to and why ("560 x 752 (JPEG over RTP carries whole 8 x 8
/// blocks...; --encoder h264 keeps even sizes)", `encoderOption` naming
/// the option that chooses the encoder).
std::string GrowthNote(const std::string& encoder, int width, int height,
                       const std::string& encoderOption);

}  // namespace vessaro::rtsp
