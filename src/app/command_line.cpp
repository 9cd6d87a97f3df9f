#include "app/command_line.h"

#include <cstring>

#include "app/version.h"

namespace corvina::app {

std::string VersionText() { return std::string("corvina ") + kVersion + "\n"; }

std::string HelpText(const std::string& program) {
  return "Usage: " + program +
         " [--demo]\n"
         "Publishes many files and folders of a netdisk account as share links in one go.\n"
         "\n"
         "Options:\n"
         "  --demo         work against a simulated netdisk started inside the program\n"
         "  -h, --help     print this help and exit\n"
         "  -v, --version  print the version and exit\n"
         "\n"
         "Settings (environment variables):\n"
         "  CORVINA_NETDISK_HOST  the netdisk web host, host or host:port (default pan.baidu.com)\n"
         "  CORVINA_CA_FILE       a PEM certificate trusted for that host in addition to the\n"
         "                        system's; certificates are always verified\n";
}

std::optional<int> AnswerInfoOptions(int argc, char** argv, std::FILE* out) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--") == 0) break;
    std::string text;
    if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-v") == 0) {
      text = VersionText();
    } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      text = HelpText(argc > 0 && argv[0] ? argv[0] : "corvina");
    } else {
      continue;
    }
    std::fputs(text.c_str(), out);
    std::fflush(out);
    return 0;
  }
  return std::nullopt;
}

}  // namespace corvina::app
