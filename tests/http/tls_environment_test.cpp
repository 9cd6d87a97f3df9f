// What the environment cannot do to the engine's TLS: lower the protocol floor or the
// security level through an OpenSSL configuration, or have session keys written to a file.
// Each connection is made by a probe process started with the environment the case needs,
// since OpenSSL and libcurl read it once, when they start.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "http/http_request.h"
#include "http/key_logs.h"
#include "temp_folder.h"
#include "test_peers.h"

extern char** environ;

namespace corvina {
namespace {

namespace fs = std::filesystem;

// The probe's output, or "" when it could not be run.
std::string RunProbe(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name != "SSLKEYLOGFILE" && name != "GNUTLS_KEYLOGFILE" && name != "OPENSSL_CONF") {
      environment.push_back(entry);
    }
  }
  environment.insert(environment.end(), env.begin(), env.end());
  std::vector<char*> argv{const_cast<char*>(CORVINA_TLS_PROBE)};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t child = ::fork();
  if (child < 0) return {};
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::execve(CORVINA_TLS_PROBE, argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(out[0]);
  ::waitpid(child, nullptr, 0);
  return text;
}

// The value after "key=" up to the next space or line end; "?" when absent.
std::string Value(const std::string& out, const std::string& key) {
  const auto at = out.find(key + "=");
  if (at == std::string::npos) return "?";
  const auto start = at + key.size() + 1;
  return out.substr(start, out.find_first_of(" \n", start) - start);
}

// The server counts a handshake just after it sent its last message, which the client may
// have read by then: the count is waited for, up to a limit.
int HandshakesOnceAt(const testing::OneVersionTlsServer& server, int expected) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (server.handshakes() < expected && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return server.handshakes();
}

std::string ErrorNumber(TransportError error) { return std::to_string(static_cast<int>(error)); }

class TlsEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    tls_ = testing::MakeTlsFiles(dir_.path());
    // What a weakened system or a hostile OPENSSL_CONF says: any protocol, any key.
    weakConf_ = (dir_.path() / "weak.cnf").string();
    std::ofstream(weakConf_) << "openssl_conf = openssl_init\n"
                                "[openssl_init]\nssl_conf = ssl_section\n"
                                "[ssl_section]\nsystem_default = weak_defaults\n"
                                "[weak_defaults]\nMinProtocol = TLSv1\n"
                                "CipherString = DEFAULT@SECLEVEL=0\n";
  }
  testing::TempFolder dir_{"corvina-tls"};
  testing::TlsFiles tls_;
  std::string weakConf_;
};

TEST_F(TlsEnvironment, OldProtocolsAndWeakKeysAreRefusedWhateverTheOpensslConfiguration) {
  struct Case {
    const char* what;
    int version;
    bool weakKey;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"TLS 1.0", TLS1_VERSION, false, false},
      {"TLS 1.1", TLS1_1_VERSION, false, false},
      {"TLS 1.2 with a 1024-bit RSA key", TLS1_2_VERSION, true, false},
      {"TLS 1.2", TLS1_2_VERSION, false, true},
  };
  const std::vector<std::string> env = {"OPENSSL_CONF=" + weakConf_};
  for (const auto& c : cases) {
    testing::OneVersionTlsServer server(c.weakKey ? tls_.weakCert : tls_.serverCert,
                                        c.weakKey ? tls_.weakKey : tls_.serverKey, c.version);
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
    // A client that takes its settings from the configuration gets through: the server
    // really offers this, and the configuration really is read.
    const std::string control =
        RunProbe({"openssl", std::to_string(server.port()), tls_.caCert}, env);
    EXPECT_EQ(Value(control, "handshake"), "ok") << c.what << ": " << control;
    EXPECT_EQ(HandshakesOnceAt(server, 1), 1) << c.what;

    // The engine, both as the service calls and as the bare session read use it, on a
    // connection of its own and through a pool: the server closes each connection, so the
    // pool's second and third calls resume the first one's TLS session.
    for (const bool pooled : {false, true}) {
      for (const bool bare : {false, true}) {
        const std::string what =
            std::string(c.what) + (bare ? " (bare read)" : "") + (pooled ? " (pool)" : "");
        std::vector<std::string> args = {"engine", url, tls_.caCert};
        if (bare) args.push_back("bare");
        if (pooled) args.push_back("pool");
        const std::string out = RunProbe(args, env);
        const std::string error = Value(out, "error");
        std::vector<std::string> errors;
        for (std::size_t at = 0; at <= error.size();) {
          const auto comma = std::min(error.find(',', at), error.size());
          errors.push_back(error.substr(at, comma - at));
          at = comma + 1;
        }
        EXPECT_EQ(errors.size(), pooled ? 3u : 1u) << what << ": " << out;
        if (c.accepted) {
          EXPECT_EQ(Value(out, "body"), pooled ? "ok,ok,ok" : "ok") << what << ": " << out;
          for (const auto& e : errors) EXPECT_EQ(e, ErrorNumber(TransportError::None)) << what;
        } else {
          EXPECT_EQ(Value(out, "body"), pooled ? ",," : "") << what << ": " << out;
          for (const auto& e : errors) {
            EXPECT_TRUE(e == ErrorNumber(TransportError::Connect) ||
                        e == ErrorNumber(TransportError::Certificate))
                << what << ": " << out;
          }
        }
      }
    }
    // A refused engine completed no handshake at all, and resumed none.
    const int handshakes = c.accepted ? 1 + 2 + 2 * 3 : 1;
    EXPECT_EQ(HandshakesOnceAt(server, handshakes), handshakes) << c.what;
    EXPECT_EQ(server.resumed(), c.accepted ? 2 * 2 : 0) << c.what;
  }
}

TEST_F(TlsEnvironment, KeyLogVariablesMakeTheEngineWriteNoKeys) {
  testing::OneVersionTlsServer server(tls_.serverCert, tls_.serverKey, TLS1_2_VERSION);
  const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
  const fs::path keys = dir_.path() / "keys.log";
  const fs::path gnutlsKeys = dir_.path() / "gnutls-keys.log";
  const std::vector<std::string> env = {"SSLKEYLOGFILE=" + keys.string(),
                                        "GNUTLS_KEYLOGFILE=" + gnutlsKeys.string()};
  for (const bool bare : {false, true}) {
    std::vector<std::string> args = {"engine", url, tls_.caCert};
    if (bare) args.push_back("bare");
    const std::string out = RunProbe(args, env);
    EXPECT_EQ(Value(out, "body"), "ok") << out;
    EXPECT_EQ(Value(out, "keylog"), "unset") << out;  // gone for the rest of the process too
  }
  EXPECT_FALSE(fs::exists(keys));
  EXPECT_FALSE(fs::exists(gnutlsKeys));

  // The same variable does make libcurl write keys when nothing removes it: the curl
  // command line on the same library, against the same server.
  const fs::path control = dir_.path() / "control-keys.log";
  const std::string command = "SSLKEYLOGFILE='" + control.string() +
                              "' curl -s -o /dev/null --cacert '" + tls_.caCert + "' " + url;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  ASSERT_TRUE(fs::exists(control));
  EXPECT_GT(fs::file_size(control), 0u);
}

TEST(KeyLogSettings, ChromiumSwitchesThatWriteKeysOrTrafficAreDropped) {
  struct Case {
    const char* flags;
    const char* kept;
  };
  const std::vector<Case> cases = {
      {"--ssl-key-log-file=/tmp/k", ""},
      {"--disable-gpu --ssl-key-log-file=/tmp/k --lang=zh-CN", "--disable-gpu --lang=zh-CN"},
      {"-ssl-key-log-file=/tmp/k --disable-gpu", "--disable-gpu"},
      {"--SSL-Key-Log-File=/tmp/k", ""},
      {"\"--ssl-key-log-file=/tmp/a b\" --disable-gpu", "--disable-gpu"},
      {"--ssl-key-log-\"file=/tmp/a b\"", ""},
      {"--log-net-log=/tmp/n.json --net-log-capture-mode=Everything",
       "--net-log-capture-mode=Everything"},
      {"--ssl-key-log-file", ""},
      {"--remote-debugging-port=9222 --disable-gpu --remote-debugging-pipe", "--disable-gpu"},
      {"--Remote-Debugging-Port=0", ""},
      // Only the switches themselves: names that merely start or end alike, and values.
      {"--ssl-key-log-filex=1 --no-ssl-key-log-file --user-agent=--ssl-key-log-file",
       "--ssl-key-log-filex=1 --no-ssl-key-log-file --user-agent=--ssl-key-log-file"},
      {"  --disable-gpu   \"--user-agent=a b\"  ", "--disable-gpu \"--user-agent=a b\""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutKeyLogSwitches(c.flags), c.kept) << c.flags;
}

TEST(KeyLogSettings, RemovedFromTheProcessEnvironment) {
  struct Case {
    const char* chromiumFlags;  // nullptr: not set
    const char* after;          // nullptr: unset afterwards
  };
  const std::vector<Case> cases = {
      {"--disable-gpu --ssl-key-log-file=/tmp/k", "--disable-gpu"},
      {"--ssl-key-log-file=/tmp/k", nullptr},
      {"  --disable-gpu  ", "  --disable-gpu  "},  // nothing to drop: left as written
      {nullptr, nullptr},
  };
  for (const auto& c : cases) {
    ::setenv("SSLKEYLOGFILE", "/tmp/k", 1);
    ::setenv("GNUTLS_KEYLOGFILE", "/tmp/g", 1);
    ::setenv("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:9222", 1);
    ::setenv("CORVINA_NETDISK_HOST", "127.0.0.1:1", 1);
    if (c.chromiumFlags != nullptr) {
      ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", c.chromiumFlags, 1);
    } else {
      ::unsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    }
    RemoveKeyLogSettings();
    const std::string what = c.chromiumFlags ? c.chromiumFlags : "(no flags)";
    EXPECT_EQ(::getenv("SSLKEYLOGFILE"), nullptr) << what;
    EXPECT_EQ(::getenv("GNUTLS_KEYLOGFILE"), nullptr) << what;
    EXPECT_EQ(::getenv("QTWEBENGINE_REMOTE_DEBUGGING"), nullptr) << what;
    EXPECT_STREQ(::getenv("CORVINA_NETDISK_HOST"), "127.0.0.1:1") << what;
    EXPECT_STREQ(::getenv("QTWEBENGINE_CHROMIUM_FLAGS"), c.after) << what;
  }
  ::unsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  ::unsetenv("CORVINA_NETDISK_HOST");
}

}  // namespace
}  // namespace corvina
