// libcurl started once for the process, after the key-log settings have left the
// environment (libcurl reads the key-log file's name when it starts).
#pragma once

namespace corvina {

// True when libcurl is started and speaks http and https over TLS. The first call starts
// it; later calls only give the answer.
bool CurlReady();

}  // namespace corvina
