// SPDX-License-Identifier: LGPL-2.1-or-later
// The access library (tools/access) plugged into GStreamer's RTSP server:
// passwords through a GstRTSPAuth whose authenticate checks the Basic
// credentials against the password file, TLS through the same GstRTSPAuth,
// the client limit through the server's client-connected signal, and the
// session pool swept for sessions that timed out.
//
// Threads: SetUpRtspAccess and AllowViewers on the main thread, before the
// server runs; the callbacks on the RTSP server's client thread (its thread
// pool's, one by default), the session sweep on the main loop. What they
// share (the password file, the client limit, the logs) is safe from any
// thread.
#pragma once

#include <functional>
#include <string>

#include <gst/rtsp-server/rtsp-server.h>

#include "ClientLimit.h"
#include "FailedAttempts.h"
#include "PasswordFile.h"

namespace vessaro::rtsp {

/// The role every user of the password file has: it may see every channel.
inline constexpr const char* kViewerRole = "viewer";

/// Takes one line for the log (without the tool's name). Called from the
/// RTSP server's client thread; must be safe from any thread.
using Logger = std::function<void(const std::string& line)>;

struct RtspAccessSetup {
  const access::PasswordFile* passwords = nullptr;  ///< borrowed; null: none asked
  access::FailedAttempts* failures = nullptr;       ///< borrowed; with passwords
  GTlsCertificate* certificate = nullptr;           ///< borrowed (a reference is taken); may be null
  access::ClientLimit* limit = nullptr;             ///< borrowed, never null
  Logger log;                                       ///< failed logins and refusals
};

/// Sets up `server` as `setup` says. Everything borrowed must outlive the
/// server. Call before the server is attached.
void SetUpRtspAccess(GstRTSPServer* server, const RtspAccessSetup& setup);

/// Lets the viewer role see and build `factory`'s streams; every factory
/// needs it when the server has a GstRTSPAuth.
void AllowViewers(GstRTSPMediaFactory* factory);

}  // namespace vessaro::rtsp
