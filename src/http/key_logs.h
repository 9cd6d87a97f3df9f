// Session keys never leave the process. TLS libraries write them to a file named in the
// environment when asked: SSLKEYLOGFILE (libcurl, OpenSSL from 3.5, NSS, Chromium),
// GNUTLS_KEYLOGFILE (older GnuTLS), and Chromium's switches in QTWEBENGINE_CHROMIUM_FLAGS
// (--ssl-key-log-file; --log-net-log records the traffic it decrypts). With such a file,
// recorded traffic can be read, the session's cookies included. Qt WebEngine's remote
// debugging (QTWEBENGINE_REMOTE_DEBUGGING, --remote-debugging-port, --remote-debugging-pipe)
// goes with them: it hands the signed-in page, cookies and all, to any program on the
// machine that connects.
#pragma once

#include <string>
#include <string_view>

namespace corvina {

// Removes the key-log and remote-debugging variables from the process environment, and
// those switches from QTWEBENGINE_CHROMIUM_FLAGS (the variable goes when nothing else is
// left in it).
// Changes the environment only when one of them is there: call it before other threads
// read the environment, that is first thing in main(). The request engine calls it once
// before libcurl and OpenSSL start, for the programs and tests that use it without main().
void RemoveKeyLogSettings();

// A Chromium switch list as Qt WebEngine splits it (at spaces, double quotes grouping and
// then dropped), without the switches that write keys or decrypted traffic. The other
// arguments stay as they were written, joined by single spaces.
std::string WithoutKeyLogSwitches(std::string_view chromiumFlags);

}  // namespace corvina
