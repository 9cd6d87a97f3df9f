// TLS for the program's libcurl handles: a protocol floor, certificate verification always
// on, the system's roots, and optionally the certificates of one PEM file on top (a test
// host or the simulated netdisk). Shared by the request engine and the browser-session read.
#pragma once

#include <string>

namespace corvina {

// The PEM text of `path`, or "" when it cannot be read.
std::string ReadPemFile(const std::string& path);

// Sets the TLS policy of `curlHandle` (a CURL*):
// - TLS 1.2 at least and OpenSSL security level 2 at least, whatever an OpenSSL
//   configuration (OPENSSL_CONF, the system's openssl.cnf) says: a configuration may lower
//   both for the whole process, and a handshake with a server that offers no better then
//   fails;
// - peer and host verification, the system's roots (read by name from the hashed
//   certificate folder where there is one: reading the whole bundle costs more than the
//   handshake itself), and the certificates in `extraPem`, which must stay alive until the
//   handle is done.
// Called again on the same handle it replaces the earlier trust: an empty `extraPem` then
// leaves the system's roots alone, and no certificate store that held the extra
// certificates is kept for later connections. False when libcurl refuses an option.
bool ConfigureTls(void* curlHandle, const std::string& extraPem);

}  // namespace corvina
