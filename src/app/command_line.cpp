/*
 * Reads the program's arguments and answers the ones that need no display. ReadStartArguments
 * sorts the arguments into a StartRequest: version, help, demo, or the first argument it does not
 * understand, while letting Qt's own options pass. AnswerWithoutDisplay turns that request into
 * printed text and an exit status, or into nothing for a normal start. A leading verb goes another
 * way: NamesVerb detects it and HandOverToCommandLine replaces the process with corvina-cli.
 */
#include "app/command_line.h"

#include <unistd.h>

#include <QCoreApplication>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "app/version.h"

namespace corvina::app {
namespace {

// Qt's own options, which the window system takes out of the arguments itself: with a value,
// and without.
constexpr std::array<std::string_view, 13> kQtOptionsWithValue = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "display", "geometry",
    "style",       "stylesheet",         "qmljsdebugger"};
constexpr std::array<std::string_view, 5> kQtFlags = {"reverse", "widgetcount", "nograb", "dograb",
                                                      "sync"};

// A linear search by exact text, usable with either option table.
bool Among(std::string_view name, auto const& names) {
  for (std::string_view each : names) {
    if (each == name) return true;
  }
  return false;
}

}  // namespace

// Starts after argv[0]. Of --version and --help, the first one given wins: "-h -v" asks for Help.
// Only the first unknown argument is kept, and a version or help request outranks it anywhere in
// the list: "--bogus -v" asks for Version.
StartRequest ReadStartArguments(int argc, char** argv) {
  StartRequest request;
  bool info = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;  // what follows is not the program's
    if (arg == "--version" || arg == "-v") {
      if (!info) request.what = StartRequest::What::Version;
      info = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      if (!info) request.what = StartRequest::What::Help;
      info = true;
      continue;
    }
    if (arg == "--demo") {
      request.demo = true;
      continue;
    }
    // Qt writes its options with one dash and takes them with two as well.
    std::string_view name = arg;
    // An argument without a leading dash ends up with an empty name, so a bare word such as "foo"
    // falls through to bad use, and so does a lone "-".
    if (name.starts_with("--"))
      name.remove_prefix(2);
    else if (name.starts_with("-"))
      name.remove_prefix(1);
    else
      name = {};
    const std::size_t eq = name.find('=');
    const std::string_view bare = name.substr(0, eq);
    if (!bare.empty() && Among(bare, kQtOptionsWithValue)) {
      // "-style fusion" also consumes "fusion", while "-style=fusion" consumes nothing more. When
      // the option comes last, i passes argc and the loop ends.
      if (eq == std::string_view::npos) ++i;  // its value follows
      continue;
    }
    // Flags are accepted only without a value: "-sync=1" counts as bad use.
    if (!bare.empty() && eq == std::string_view::npos && Among(bare, kQtFlags)) continue;
    if (request.badArgument.empty()) request.badArgument = std::string(arg);
  }
  if (!info && !request.badArgument.empty()) request.what = StartRequest::What::BadUse;
  return request;
}

std::string VersionText() { return std::string("corvina ") + kVersion + "\n"; }

std::string HelpText(const std::string& program) {
  const QString text = QCoreApplication::translate(
      "CommandLine",
      "用法：%1 [--demo]\n"
      "      %1 命令 [选项...]\n"
      "一次把网盘帐号中的许多文件和文件夹发布为分享链接。\n"
      "\n"
      "选项：\n"
      "  --demo         使用程序内启动的模拟网盘\n"
      "  -h, --help     显示本帮助并退出\n"
      "  -v, --version  显示版本并退出\n"
      "\n"
      "命令（不开窗口，由 corvina-cli 执行；%1 命令 --help 查看详情）：\n"
      "  share          把文件夹中的文件加入分享列表并分享尚未分享的行\n"
      "  records        列出帐号的分享记录\n"
      "  cancel         取消分享链接\n"
      "  export         导出保存的分享列表或全部分享记录\n"
      "\n"
      "设置（环境变量）：\n"
      "  CORVINA_NETDISK_HOST  网盘网站的主机，host 或 host:port（默认 pan.baidu.com）\n"
      "  CORVINA_CA_FILE       除系统证书外，对该主机额外信任的 PEM 证书；证书总是会被验证\n");
  // Every %1 in the text becomes the program name as it was called.
  return text.arg(QString::fromStdString(program)).toStdString();
}

// Version and help go to `out` with status 0. Bad use goes to `err` with status 2. Start prints
// nothing and gives no status.
std::optional<int> AnswerWithoutDisplay(const StartRequest& request, const std::string& program,
                                        std::FILE* out, std::FILE* err) {
  switch (request.what) {
    case StartRequest::What::Start: return std::nullopt;
    case StartRequest::What::Version: std::fputs(VersionText().c_str(), out); break;
    case StartRequest::What::Help: std::fputs(HelpText(program).c_str(), out); break;
    case StartRequest::What::BadUse: {
      const QString text =
          QCoreApplication::translate("CommandLine",
                                      "%1：不认识的参数：%2\n用 %1 --help 查看用法。")
              .arg(QString::fromStdString(program), QString::fromStdString(request.badArgument));
      std::fprintf(err, "%s\n", text.toUtf8().constData());
      std::fflush(err);
      return 2;
    }
  }
  std::fflush(out);
  return 0;
}

// "corvina share" names a verb; "corvina -v" and an empty first argument do not.
bool NamesVerb(int argc, char** argv) { return argc > 1 && argv[1][0] != '-' && argv[1][0] != 0; }

int HandOverToCommandLine(char** argv, std::string* tried) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Finds this program's own file through the Linux /proc link. When that fails, the error code is
  // what the caller reports.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return ec.value();
  // Installed, the two programs lie side by side; in the build tree each has its own folder.
  const fs::path candidates[] = {self.parent_path() / "corvina-cli",
                                 self.parent_path().parent_path() / "cli" / "corvina-cli"};
  // execv returns only when it fails. The second path is tried only when the first does not exist;
  // any other error, such as EACCES, stops at the first path, and `tried` names it.
  int error = ENOENT;
  for (const fs::path& candidate : candidates) {
    *tried = candidate.string();
    ::execv(candidate.c_str(), argv);
    error = errno;
    if (error != ENOENT) break;
  }
  return error;
}

}  // namespace corvina::app
