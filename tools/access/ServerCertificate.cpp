// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ServerCertificate.h"

#include <fcntl.h>
#include <gnutls/gnutls.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace vessaro::access {
namespace {

// What keeps `file` from being read by this process, or empty.
std::string ReadProblem(const std::string& role, const std::string& file, struct stat& status) {
  // The file is opened only to see whether this process can read it, without blocking on a FIFO,
  // and closed again at once.
  const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    return "cannot read the " + role + " " + file + ": " + std::strerror(error) +
           (error == EACCES ? " (the server must run as a user who may read it)" : "");
  }
  // `status` is valid only when this succeeds. The caller reads the key's mode only after both
  // files passed.
  const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  close(fd);
  // A failed fstat is reported the same way as a file that is not regular.
  return regular ? std::string() : "the " + role + " " + file + " is not a regular file";
}

}  // namespace

GTlsCertificate* LoadServerCertificate(const std::string& certFile, const std::string& keyFile,
                                       std::vector<std::string>& warnings, std::string& problem) {
  struct stat certStatus {}, keyStatus {};
  problem = ReadProblem("certificate", certFile, certStatus);
  // The key is checked only when the certificate passed, so `problem` names the first file that
  // fails.
  if (problem.empty()) problem = ReadProblem("key", keyFile, keyStatus);
  if (!problem.empty()) return nullptr;
  // Only read access for others warns; read access for the group is not reported.
  if (keyStatus.st_mode & S_IROTH)
    warnings.push_back("the key " + keyFile +
                       " may be read by every user of this machine, who could then pose as this "
                       "server; chmod o-r " + keyFile);
  // Checked before the files are parsed, so a system without a TLS backend for GIO gets the
  // install hint rather than a certificate error.
  if (!g_tls_backend_supports_tls(g_tls_backend_get_default())) {
    problem = "this system has no TLS for GIO; install glib-networking";
    return nullptr;
  }

  // GnuTLS, under GIO's TLS here, checks the pair as a server would use it.
  gnutls_certificate_credentials_t credentials = nullptr;
  if (gnutls_certificate_allocate_credentials(&credentials) != GNUTLS_E_SUCCESS) {
    problem = "cannot check the certificate: out of memory";
    return nullptr;
  }
  // The credentials serve only for this check and are freed on every return below; GIO reads the
  // files again by itself.
  std::unique_ptr<gnutls_certificate_credentials_st, void (*)(gnutls_certificate_credentials_t)>
      owned(credentials, gnutls_certificate_free_credentials);
  // PEM only, with no password and no flags, so an encrypted key fails here.
  const int checked = gnutls_certificate_set_x509_key_file2(
      credentials, certFile.c_str(), keyFile.c_str(), GNUTLS_X509_FMT_PEM, nullptr, 0);
  // Negative results are errors; any other value means the pair was loaded.
  if (checked < 0) {
    switch (checked) {
      case GNUTLS_E_CERTIFICATE_KEY_MISMATCH:
        problem = "the certificate " + certFile + " does not belong to the key " + keyFile +
                  "; give the key the certificate was made for";
        break;
      // Both codes are taken to mean a key protected by a passphrase.
      case GNUTLS_E_DECRYPTION_FAILED:
      case GNUTLS_E_PK_INVALID_PRIVKEY:
        problem = "the key " + keyFile +
                  " is protected by a passphrase, which a server cannot ask for; write it "
                  "without: openssl pkey -in " + keyFile + " -out KEY-FILE";
        break;
      default:
        problem = "cannot use the certificate " + certFile + " with the key " + keyFile + ": " +
                  gnutls_strerror(checked) + " (both must be PEM files)";
    }
    return nullptr;
  }

  GError* error = nullptr;
  // The second read of the files, this time by GIO; the certificate it returns goes to the caller.
  GTlsCertificate* certificate =
      g_tls_certificate_new_from_files(certFile.c_str(), keyFile.c_str(), &error);
  if (!certificate) {
    problem = "cannot use the certificate " + certFile + " with the key " + keyFile + ": " +
              (error ? error->message : "unknown error");
    g_clear_error(&error);
  }
  // Null exactly when GIO refused the files, with `problem` set.
  return certificate;
}

}  // namespace vessaro::access
