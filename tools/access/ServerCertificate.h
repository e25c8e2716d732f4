// SPDX-License-Identifier: LGPL-2.1-or-later
// The certificate and key of a TLS server (--tls-cert, --tls-key), checked
// at start so that a wrong file is an error there and then, not a failed
// handshake with the first client: both readable, the key unencrypted and
// matching the certificate. GIO's TLS (glib-networking, over GnuTLS) serves
// with it, as GStreamer's RTSP server and libsoup do.
#pragma once

#include <string>
#include <vector>

#include <gio/gio.h>

namespace vessaro::access {

/// The certificate for GIO, or null with `problem` saying what is wrong and
/// how to mend it. Adds to `warnings` when other users may read the key.
/// The caller owns the result (g_object_unref). Thread: any.
GTlsCertificate* LoadServerCertificate(const std::string& certFile, const std::string& keyFile,
                                       std::vector<std::string>& warnings, std::string& problem);

}  // namespace vessaro::access
