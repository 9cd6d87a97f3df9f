#include "app/command_line.h"

#include <QCoreApplication>
#include <cstring>

#include "app/version.h"

namespace corvina::app {
namespace {

enum class Info { None, Version, Help };

Info InfoAskedFor(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--") == 0) break;
    if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-v") == 0) return Info::Version;
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) return Info::Help;
  }
  return Info::None;
}

}  // namespace

std::string VersionText() { return std::string("corvina ") + kVersion + "\n"; }

std::string HelpText(const std::string& program) {
  const QString text = QCoreApplication::translate(
      "CommandLine",
      "用法：%1 [--demo]\n"
      "      %1 share --cookies 文件 --folder 路径 [--code XXXX | --random-code]\n"
      "                [--period 0|1|7|30] [--wait 秒数]\n"
      "一次把网盘帐号中的许多文件和文件夹发布为分享链接。\n"
      "\n"
      "选项：\n"
      "  --demo         使用程序内启动的模拟网盘\n"
      "  -h, --help     显示本帮助并退出\n"
      "  -v, --version  显示版本并退出\n"
      "\n"
      "命令：\n"
      "  share          不开窗口，用浏览器导出的 Cookie 文件登录，把文件夹中的文件加入\n"
      "                 该帐号的分享列表并分享尚未分享的行（%1 share --help 查看详情）\n"
      "\n"
      "设置（环境变量）：\n"
      "  CORVINA_NETDISK_HOST  网盘网站的主机，host 或 host:port（默认 pan.baidu.com）\n"
      "  CORVINA_CA_FILE       除系统证书外，对该主机额外信任的 PEM 证书；证书总是会被验证\n");
  return text.arg(QString::fromStdString(program)).toStdString();
}

bool AsksForInfo(int argc, char** argv) { return InfoAskedFor(argc, argv) != Info::None; }

std::optional<int> AnswerInfoOptions(int argc, char** argv, std::FILE* out) {
  std::string text;
  switch (InfoAskedFor(argc, argv)) {
    case Info::None: return std::nullopt;
    case Info::Version: text = VersionText(); break;
    case Info::Help: text = HelpText(argc > 0 && argv[0] ? argv[0] : "corvina"); break;
  }
  std::fputs(text.c_str(), out);
  std::fflush(out);
  return 0;
}

}  // namespace corvina::app
