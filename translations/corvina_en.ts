<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>CancelCommand</name>
    <message>
        <source>取消分享链接（指定的、文件中列出的或全部已过期的）</source>
        <translation>cancels share links (the ones given, those listed in a file, or every expired one)</translation>
    </message>
    <message>
        <source>用法：%1 cancel --cookies 文件 (--link 链接... | --expired | --from 文件)
       [--yes] [--wait 秒数] [--format tsv|json]
取消帐号的分享链接：先读取帐号的分享记录，确认后每次最多取消 100 个，
两次之间等待分享间隔。每个链接一行：链接、结果、原因。
  --cookies 文件   Netscape 格式的 Cookie 文件（浏览器导出的），只能由你自己读取
  --link 链接      要取消的分享链接，可以多次给出
  --expired        取消全部已过期的链接
  --from 文件      取消文件中列出的链接，每行一个（空行和 # 开头的行除外）
  --yes            不询问，直接取消
  --wait 秒数      两次取消之间等待的秒数（默认 6）
Ctrl-C 停止，已取消的保持取消。
退出码：0 全部取消，1 有未取消的链接，2 用法错误或登录无法使用。</source>
        <translation>Usage: %1 cancel --cookies FILE (--link LINK... | --expired | --from FILE)
       [--yes] [--wait SECONDS] [--format tsv|json]
Cancels share links of the account: reads the account&apos;s share records first, then, once
confirmed, cancels at most 100 links a call, with the share wait between calls. One line per
link: the link, the result, the reason.
  --cookies FILE   a cookie file in the Netscape format (a browser&apos;s export), readable by you alone
  --link LINK      a share link to cancel; may be given several times
  --expired        cancel every expired link
  --from FILE      cancel the links listed in the file, one a line (blank lines and lines
                   starting with # aside)
  --yes            do not ask, cancel at once
  --wait SECONDS   seconds to wait between two cancel calls (default 6)
Ctrl-C stops; what was cancelled stays cancelled.
Exit status: 0 every link cancelled, 1 some links not cancelled, 2 bad use or no usable sign-in.</translation>
    </message>
    <message>
        <source>--link、--expired 和 --from 必须给出其中一个</source>
        <translation>Give exactly one of --link, --expired and --from</translation>
    </message>
    <message>
        <source>--wait 必须是不小于 0 的整数秒数</source>
        <translation>--wait must be a whole number of seconds, 0 or more</translation>
    </message>
    <message>
        <source>--cookies 必须给出</source>
        <translation>--cookies is needed</translation>
    </message>
    <message>
        <source>无法读取链接文件 %1</source>
        <translation>Cannot read the link file %1</translation>
    </message>
    <message>
        <source>已中断，没有取消任何链接</source>
        <translation>Interrupted; no link was cancelled</translation>
    </message>
    <message>
        <source>确定取消 %1 个分享链接？取消后这些链接将无法打开。</source>
        <translation>Share links to cancel: %1. Cancel them? Once cancelled, they no longer open.</translation>
    </message>
    <message>
        <source>取消：第 %1/%2 次</source>
        <translation>Cancelling: call %1 of %2</translation>
    </message>
    <message>
        <source>没有取消任何链接</source>
        <translation>No link was cancelled</translation>
    </message>
    <message>
        <source>没有需要取消的链接</source>
        <translation>There is no link to cancel</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>用法：%1 [--demo]
      %1 命令 [选项...]
一次把网盘帐号中的许多文件和文件夹发布为分享链接。

选项：
  --demo         使用程序内启动的模拟网盘
  -h, --help     显示本帮助并退出
  -v, --version  显示版本并退出

命令（不开窗口，由 corvina-cli 执行；%1 命令 --help 查看详情）：
  share          把文件夹中的文件加入分享列表并分享尚未分享的行
  records        列出帐号的分享记录
  cancel         取消分享链接
  export         导出保存的分享列表或全部分享记录

设置（环境变量）：
  CORVINA_NETDISK_HOST  网盘网站的主机，host 或 host:port（默认 pan.baidu.com）
  CORVINA_CA_FILE       除系统证书外，对该主机额外信任的 PEM 证书；证书总是会被验证
</source>
        <translation>Usage: %1 [--demo]
       %1 COMMAND [OPTIONS...]
Publishes many files and folders of a netdisk account as share links in one go.

Options:
  --demo         work against a simulated netdisk started inside the program
  -h, --help     print this help and exit
  -v, --version  print the version and exit

Commands (without a window, run by corvina-cli; %1 COMMAND --help tells more):
  share          adds a folder&apos;s files to the share list and shares the rows not yet shared
  records        lists the account&apos;s share records
  cancel         cancels share links
  export         exports the kept share list or the record of every link made

Settings (environment variables):
  CORVINA_NETDISK_HOST  the netdisk web host, host or host:port (default pan.baidu.com)
  CORVINA_CA_FILE       a PEM certificate trusted for that host in addition to the
                        system&apos;s; certificates are always verified
</translation>
    </message>
    <message>
        <source>%1：不认识的参数：%2
用 %1 --help 查看用法。</source>
        <translation>%1: unknown argument: %2
%1 --help shows how to use it.</translation>
    </message>
    <message>
        <source>用法：%1 命令 [选项...]
不开窗口使用网盘帐号：分享、查看和取消分享链接、导出列表。

命令：
</source>
        <translation>Usage: %1 COMMAND [OPTIONS...]
Works with a netdisk account without a window: shares, lists and cancels share links,
exports the list.

Commands:
</translation>
    </message>
    <message>
        <source>
%1 命令 --help 查看命令的选项。
退出码：0 全部完成，1 有未完成的项目，2 用法错误、无法登录或无法打开存储。
设置（环境变量）：CORVINA_NETDISK_HOST 网盘网站的主机，CORVINA_CA_FILE 额外信任的 PEM 证书。</source>
        <translation>
%1 COMMAND --help shows the command&apos;s options.
Exit status: 0 everything done, 1 some items not done, 2 bad use, no usable sign-in or no store.
Settings (environment variables): CORVINA_NETDISK_HOST the netdisk web host, CORVINA_CA_FILE a
PEM certificate trusted in addition.</translation>
    </message>
    <message>
        <source>不认识的参数：%1</source>
        <translation>Unknown argument: %1</translation>
    </message>
    <message>
        <source>参数 %1 后面缺少值</source>
        <translation>%1 needs a value</translation>
    </message>
    <message>
        <source>参数 %1 只能给出一次</source>
        <translation>%1 may be given only once</translation>
    </message>
    <message>
        <source>--format 只能是 tsv 或 json</source>
        <translation>--format must be tsv or json</translation>
    </message>
    <message>
        <source>不认识的命令：%1</source>
        <translation>Unknown command: %1</translation>
    </message>
    <message>
        <source>无法等待停止信号</source>
        <translation>Cannot wait for stop signals</translation>
    </message>
    <message>
        <source>已中断</source>
        <translation>Interrupted</translation>
    </message>
</context>
<context>
    <name>ExportCommand</name>
    <message>
        <source>导出保存的分享列表或全部分享记录</source>
        <translation>exports the kept share list or the record of every link made</translation>
    </message>
    <message>
        <source>用法：%1 export --format txt|xls|xlsx|csv|package [--ledger] --output 文件
       (--cookies 文件 | --account 帐号) [--separator 分隔符]
把保存的该帐号的分享列表（或用 --ledger：程序创建过的全部分享链接）导出为文件。
  --format 格式    txt 文本、xls 或 xlsx 表格、csv、package 数据包
  --ledger         导出全部分享记录，而不是分享列表
  --output 文件    写入的文件（已有的同名文件会被替换）
  --cookies 文件   用 Cookie 文件登录，以确定帐号
  --account 帐号   直接指定帐号名，不登录
  --separator 分隔符  txt 的字段分隔符（默认 |）
退出码：0 已导出，1 没有导出或只导出了一部分，2 用法错误、无法登录或无法打开存储。</source>
        <translation>Usage: %1 export --format txt|xls|xlsx|csv|package [--ledger] --output FILE
       (--cookies FILE | --account ACCOUNT) [--separator SEPARATOR]
Exports the account&apos;s kept share list (or, with --ledger, every share link the program made)
into a file.
  --format FORMAT  txt text, xls or xlsx spreadsheet, csv, package data package
  --ledger         export every link made instead of the share list
  --output FILE    the file to write (a file of that name is replaced)
  --cookies FILE   sign in with a cookie file to learn the account
  --account NAME   name the account, without signing in
  --separator SEPARATOR  the field separator of txt (default |)
Exit status: 0 exported, 1 nothing or only part exported, 2 bad use, no usable sign-in or no store.</translation>
    </message>
    <message>
        <source>--format 必须是 txt、xls、xlsx、csv 或 package</source>
        <translation>--format must be txt, xls, xlsx, csv or package</translation>
    </message>
    <message>
        <source>--output 必须给出</source>
        <translation>--output is needed</translation>
    </message>
    <message>
        <source>--cookies 和 --account 必须给出其中一个</source>
        <translation>Give exactly one of --cookies and --account</translation>
    </message>
    <message>
        <source>--separator 只用于 txt</source>
        <translation>--separator goes with txt only</translation>
    </message>
    <message>
        <source>已导出 %1 行：%2</source>
        <translation>Rows exported: %1 (%2)</translation>
    </message>
    <message>
        <source>%1 个单元格超过表格单元格的长度，已截断</source>
        <translation>Cells longer than a spreadsheet cell holds, cut to fit: %1</translation>
    </message>
    <message>
        <source>帐号 %1 没有分享记录，没有导出</source>
        <translation>The account %1 has no links on record; nothing was exported</translation>
    </message>
    <message>
        <source>帐号 %1 的列表是空的，没有导出</source>
        <translation>The list of the account %1 is empty; nothing was exported</translation>
    </message>
    <message>
        <source>无法写入 %1</source>
        <translation>Cannot write %1</translation>
    </message>
    <message>
        <source>已导出 %1 行：%2；表格已满，其余 %3 行没有导出</source>
        <translation>Rows exported: %1 (%2); the sheet was full, rows not exported: %3</translation>
    </message>
    <message>
        <source>%1 行超过 xlsx 表格的行数上限，没有导出</source>
        <translation>Too many rows for an xlsx sheet (%1); nothing was exported</translation>
    </message>
</context>
<context>
    <name>ExportFolderWords</name>
    <message>
        <source>选择导出文件夹</source>
        <translation>Choose the export folder</translation>
    </message>
</context>
<context>
    <name>ImportFlow</name>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>确定导入?将会清空现在的列表框内容</source>
        <translation>Import? This replaces every row of the current list.</translation>
    </message>
    <message>
        <source>导入失败！数据包错误</source>
        <translation>Import failed: not a data package.</translation>
    </message>
    <message>
        <source>导入成功</source>
        <translation>Imported.</translation>
    </message>
    <message numerus="yes">
        <source>有 %n 行内容已损坏，没有导入</source>
        <translation>
            <numerusform>%n damaged line was not imported.</numerusform>
            <numerusform>%n damaged lines were not imported.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>QueueColumns</name>
    <message>
        <source>编号</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>文件名</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>分享链接</source>
        <translation>Share link</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>Code</translation>
    </message>
    <message>
        <source>fid</source>
        <translation>fid</translation>
    </message>
    <message>
        <source>原链接</source>
        <translation>Path</translation>
    </message>
    <message>
        <source>分享时间</source>
        <translation>Shared at</translation>
    </message>
    <message>
        <source>分享账号</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>链接有效期</source>
        <translation>Valid for</translation>
    </message>
    <message>
        <source>文件大小</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>文件类型</source>
        <translation>Type</translation>
    </message>
</context>
<context>
    <name>RecordsCommand</name>
    <message>
        <source>列出帐号的分享记录（在别处创建的链接也在内）</source>
        <translation>lists the account&apos;s share records (links made elsewhere too)</translation>
    </message>
    <message>
        <source>用法：%1 records --cookies 文件 [--status valid|expired|cancelled]
       [--format tsv|json]
列出帐号的全部分享记录，最新的在前，每行一条：
  链接、提取码、状态、创建时间、有效期、路径（tsv，以制表符分隔），
  或每行一个 JSON 对象（--format json）。
  --cookies 文件   Netscape 格式的 Cookie 文件（浏览器导出的），只能由你自己读取
  --status 状态    只列出此状态的记录：valid 有效、expired 已过期、cancelled 已取消
读取中断时列出已读到的记录。Ctrl-C 停止读取。
退出码：0 全部读完，1 读取不完整，2 用法错误或登录无法使用。</source>
        <translation>Usage: %1 records --cookies FILE [--status valid|expired|cancelled]
       [--format tsv|json]
Lists every share record of the account, the newest first, one a line:
  link, extraction code, state, created, validity, path (tsv, separated by tabs),
  or one JSON object a line (--format json).
  --cookies FILE   a cookie file in the Netscape format (a browser&apos;s export), readable by you alone
  --status STATE   list only the records in this state: valid, expired or cancelled
A reading that breaks off lists what it read. Ctrl-C stops the reading.
Exit status: 0 everything read, 1 the reading is incomplete, 2 bad use or no usable sign-in.</translation>
    </message>
    <message>
        <source>--status 只能是 valid、expired 或 cancelled</source>
        <translation>--status must be valid, expired or cancelled</translation>
    </message>
    <message>
        <source>--cookies 必须给出</source>
        <translation>--cookies is needed</translation>
    </message>
    <message>
        <source>已读取 %1 页，%2 条</source>
        <translation>Pages read: %1, records: %2</translation>
    </message>
    <message>
        <source>其中 %1 条符合 --status</source>
        <translation>Records matching --status: %1</translation>
    </message>
</context>
<context>
    <name>ShareCommand</name>
    <message>
        <source>--period 只能是 0、1、7 或 30</source>
        <translation>--period must be 0, 1, 7 or 30</translation>
    </message>
    <message>
        <source>--wait 必须是不小于 0 的整数秒数</source>
        <translation>--wait must be a whole number of seconds, 0 or more</translation>
    </message>
    <message>
        <source>--cookies 和 --folder 都必须给出</source>
        <translation>--cookies and --folder are both needed</translation>
    </message>
    <message>
        <source>--code 和 --random-code 只能选一个</source>
        <translation>--code and --random-code cannot be given together</translation>
    </message>
    <message>
        <source>已中断，没有分享任何行</source>
        <translation>Interrupted; no row was shared</translation>
    </message>
    <message>
        <source>无法列出 %1：%2</source>
        <translation>Cannot list %1: %2</translation>
    </message>
    <message>
        <source>%1：%2 个文件，新加入列表 %3 行，列表共 %4 行</source>
        <translation>%1: %2 files, %3 rows added to the list, %4 rows in the list</translation>
    </message>
    <message>
        <source>[%1/%2] %3 %4</source>
        <translation>[%1/%2] %3 %4</translation>
    </message>
    <message>
        <source>已停止：%1</source>
        <translation>Stopped: %1</translation>
    </message>
    <message>
        <source>本次跳过结果未知的 %1 行</source>
        <translation>This run leaves out the %1 rows whose result is unknown</translation>
    </message>
    <message>
        <source>--unknown-rows 只能是 skip、share-again 或 cancel</source>
        <translation>--unknown-rows must be skip, share-again or cancel</translation>
    </message>
    <message>
        <source>把文件夹中的文件加入分享列表并分享尚未分享的行</source>
        <translation>adds a folder&apos;s files to the share list and shares the rows not yet shared</translation>
    </message>
    <message>
        <source>用法：%1 share --cookies 文件 --folder 路径 [--code XXXX | --random-code]
       [--period 0|1|7|30] [--wait 秒数] [--skip-shared]
       [--unknown-rows skip|share-again|cancel] [--format tsv|json]
把网盘文件夹中的文件加入该帐号的分享列表，并分享列表中尚未分享的行。
  --cookies 文件   Netscape 格式的 Cookie 文件（浏览器导出的），只能由你自己读取
  --folder 路径    网盘中的文件夹，例如 /资料
  --code XXXX      提取码，4 位小写字母或数字（默认 4821）
  --random-code    每行一个随机提取码
  --period 天数    链接有效期：0 永久（默认）、1、7 或 30 天
  --wait 秒数      两次分享之间等待的秒数（默认 6）
  --skip-shared    跳过已有有效分享链接的文件（先读取帐号的分享记录）
  --unknown-rows   无法读取分享记录时，结果未知的行：skip 本次跳过（默认）、
                   share-again 仍然重新分享、cancel 不分享
  --format         标准输出每行一个列表行：tsv（默认）或 json（每行一个 JSON 对象）
分享前先用帐号的分享记录核对结果未知的行。Ctrl-C 立即停止，已完成的分享会保留。
退出码：0 全部分享成功，1 有未分享的行，2 用法错误或登录无法使用。</source>
        <translation>Usage: %1 share --cookies FILE --folder PATH [--code XXXX | --random-code]
       [--period 0|1|7|30] [--wait SECONDS] [--skip-shared]
       [--unknown-rows skip|share-again|cancel] [--format tsv|json]
Adds the files of a netdisk folder to the account&apos;s share list and shares the rows of the
list not yet shared.
  --cookies FILE   a cookie file in the Netscape format (a browser&apos;s export), readable by you alone
  --folder PATH    a folder of the netdisk, such as /docs
  --code XXXX      the extraction code, 4 lower-case letters or digits (default 4821)
  --random-code    a random extraction code for each row
  --period DAYS    how long links stay valid: 0 permanent (default), 1, 7 or 30 days
  --wait SECONDS   seconds to wait between two shares (default 6)
  --skip-shared    skip files that already have a working share link (reads the account&apos;s
                   share records first)
  --unknown-rows   when the share records cannot be read, what to do with rows whose result
                   is unknown: skip them this time (default), share-again, or cancel (share
                   nothing)
  --format         one line per list row on stdout: tsv (default) or json (one JSON object a
                   line)
Rows whose result is unknown are checked against the account&apos;s share records before sharing.
Ctrl-C stops at once; the shares made are kept.
Exit status: 0 every row shared, 1 some rows not shared, 2 bad use or no usable sign-in.</translation>
    </message>
    <message>
        <source>有 %1 行结果未知（--unknown-rows cancel），没有分享任何行</source>
        <translation>Rows with an unknown result: %1 (--unknown-rows cancel); no row was shared</translation>
    </message>
    <message>
        <source>结果未知的 %1 行仍然重新分享</source>
        <translation>Rows with an unknown result, shared again all the same: %1</translation>
    </message>
</context>
<context>
    <name>Startup</name>
    <message>
        <source>corvina: 模拟网盘没有启动：%1</source>
        <translation>corvina: the simulated netdisk did not start: %1</translation>
    </message>
    <message>
        <source>模拟网盘在 https://%1 ，请用它页面上显示的用户名和密码登录。</source>
        <translation>Demo netdisk at https://%1 - sign in with the name and password shown on its page.</translation>
    </message>
    <message>
        <source>corvina: 以 root 运行时，内嵌浏览器需要关闭它的沙箱：
  QTWEBENGINE_DISABLE_SANDBOX=1 %1%2</source>
        <translation>corvina: running as root, the embedded browser needs its sandbox turned off:
  QTWEBENGINE_DISABLE_SANDBOX=1 %1%2</translation>
    </message>
    <message>
        <source>corvina: 无法启动 %1：%2</source>
        <translation>corvina: cannot start %1: %2</translation>
    </message>
</context>
<context>
    <name>Words</name>
    <message>
        <source>参数错误</source>
        <translation>Invalid parameters</translation>
    </message>
    <message>
        <source>未登录或帐号无效</source>
        <translation>Not signed in or the account is not valid</translation>
    </message>
    <message>
        <source>登录已失效，请重新登录</source>
        <translation>The sign-in has expired, please sign in again</translation>
    </message>
    <message>
        <source>文件不存在</source>
        <translation>The file does not exist</translation>
    </message>
    <message>
        <source>文件不存在或提取码不被接受</source>
        <translation>The file does not exist or the extraction code was not accepted</translation>
    </message>
    <message>
        <source>无法创建链接</source>
        <translation>The link could not be created</translation>
    </message>
    <message>
        <source>文件名含有敏感词</source>
        <translation>The file name contains a blocked word</translation>
    </message>
    <message>
        <source>分享次数已达上限</source>
        <translation>The share limit has been reached</translation>
    </message>
    <message>
        <source>页面已过期</source>
        <translation>The page has expired</translation>
    </message>
    <message>
        <source>该文件禁止分享</source>
        <translation>This file may not be shared</translation>
    </message>
    <message>
        <source>此帐号已被禁止分享</source>
        <translation>This account is barred from sharing</translation>
    </message>
    <message>
        <source>帐号已被冻结</source>
        <translation>The account is frozen</translation>
    </message>
    <message>
        <source>帐号需要验证</source>
        <translation>The account needs to be verified</translation>
    </message>
    <message>
        <source>未知错误</source>
        <translation>Unknown error</translation>
    </message>
    <message>
        <source>%1（errno %2）</source>
        <translation>%1 (errno %2)</translation>
    </message>
    <message>
        <source>无法连接到服务器</source>
        <translation>Cannot connect to the server</translation>
    </message>
    <message>
        <source>服务器证书不被信任</source>
        <translation>The server&apos;s certificate is not trusted</translation>
    </message>
    <message>
        <source>等待回答超时</source>
        <translation>Timed out waiting for the answer</translation>
    </message>
    <message>
        <source>连接中断</source>
        <translation>The connection broke off</translation>
    </message>
    <message>
        <source>HTTP 状态 %1</source>
        <translation>HTTP status %1</translation>
    </message>
    <message>
        <source>回答过长</source>
        <translation>The answer was too long</translation>
    </message>
    <message>
        <source>返回的是网页或空白而不是数据</source>
        <translation>The answer was a web page or empty, not data</translation>
    </message>
    <message>
        <source>fid 无效，未发送</source>
        <translation>Invalid fid, not sent</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>分页无效</source>
        <translation>The service ignored the page asked for</translation>
    </message>
    <message>
        <source>请求无法发出</source>
        <translation>The request could not be made</translation>
    </message>
    <message>
        <source>已分享 %1 条，失败 %2 条</source>
        <translation>%1 shared, %2 failed</translation>
    </message>
    <message>
        <source>（最多：%1）</source>
        <translation> (most often: %1)</translation>
    </message>
    <message>
        <source>，结果未知 %1 条，未尝试 %2 条</source>
        <translation>, %1 with unknown result, %2 not tried</translation>
    </message>
    <message>
        <source>分享已经被百度限制，明天再试</source>
        <translation>Sharing has been limited by the service, try again tomorrow</translation>
    </message>
    <message>
        <source>分享已中止：%1。请重新登录后再分享。</source>
        <translation>Sharing stopped: %1. Please sign in again before sharing.</translation>
    </message>
    <message>
        <source>分享已中止：%1。此帐号现在不能分享，请到网盘网站查看帐号状态。</source>
        <translation>Sharing stopped: %1. This account cannot share now; check the account&apos;s status on the netdisk web site.</translation>
    </message>
    <message>
        <source>分享结束，有未成功的行</source>
        <translation>Sharing ended; some rows were not shared</translation>
    </message>
    <message>
        <source>分享完成</source>
        <translation>Sharing finished</translation>
    </message>
    <message>
        <source>没有需要分享的行</source>
        <translation>No rows need sharing</translation>
    </message>
    <message>
        <source>定时“分享 M 条”必须是不小于1的整数，请改正后再开始</source>
        <translation>Timed &quot;Share M rows&quot; must be a whole number of at least 1; please correct it before starting</translation>
    </message>
    <message>
        <source>定时“每 N 分”必须是不小于1的整数，请改正后再开始</source>
        <translation>Timed &quot;Every N minutes&quot; must be a whole number of at least 1; please correct it before starting</translation>
    </message>
    <message>
        <source>文件列表不完整：%1</source>
        <translation>The file list is incomplete: %1</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>创建链接</source>
        <translation>Create links</translation>
    </message>
    <message>
        <source>容量获取完毕</source>
        <translation>Folder sizes measured</translation>
    </message>
    <message>
        <source>未尝试</source>
        <translation>Not attempted</translation>
    </message>
    <message>
        <source>成功</source>
        <translation>Shared</translation>
    </message>
    <message>
        <source>失败：%1</source>
        <translation>Failed: %1</translation>
    </message>
    <message>
        <source>结果未知：%1，服务可能已创建链接，请到网盘查看</source>
        <translation>Result unknown: %1; the service may have created the link, please check on the netdisk</translation>
    </message>
    <message>
        <source>已分享，跳过</source>
        <translation>Already shared, skipped</translation>
    </message>
    <message>
        <source>列表存储文件已损坏，已改名保留为 %1，并新建了存储。</source>
        <translation>The list store file was damaged; it was kept as %1 and a new store was made.</translation>
    </message>
    <message>
        <source>上次的列表无法读出：%1</source>
        <translation>The list of last time cannot be read: %1</translation>
    </message>
    <message>
        <source>已恢复上次的列表：%1 行，其中 %2 行已分享</source>
        <translation>The list of last time is back: %1 rows, %2 of them shared</translation>
    </message>
    <message>
        <source>自定义密码必须是4位小写字母或数字，请改正后再分享</source>
        <translation>The custom code must be 4 lower-case letters or digits; please correct it before sharing</translation>
    </message>
    <message>
        <source>文件列表不完整（已读 %1 个），只导入已读的部分？</source>
        <translation>The file list is incomplete (%1 read). Import only the part that was read?</translation>
    </message>
    <message>
        <source>磁盘空间不足</source>
        <translation>the disk is full</translation>
    </message>
    <message>
        <source>没有写入权限</source>
        <translation>no permission to write there</translation>
    </message>
    <message>
        <source>磁盘是只读的</source>
        <translation>the disk is read-only</translation>
    </message>
    <message>
        <source>已有同名的文件夹</source>
        <translation>a folder of that name is in the way</translation>
    </message>
    <message>
        <source>文件夹不存在</source>
        <translation>the folder does not exist</translation>
    </message>
    <message>
        <source>文件名太长</source>
        <translation>the file name is too long</translation>
    </message>
    <message>
        <source>文件太大</source>
        <translation>the file is too large</translation>
    </message>
    <message>
        <source>读写出错</source>
        <translation>an input/output error</translation>
    </message>
    <message>
        <source>系统错误 %1（%2）</source>
        <translation>system error %1 (%2)</translation>
    </message>
    <message>
        <source>无法写入文件 %1：%2</source>
        <translation>Could not write the file %1: %2</translation>
    </message>
    <message>
        <source>需要安全验证：请先在网页或手机上完成验证</source>
        <translation>A security check is needed: please complete it on the web site or in the phone app first</translation>
    </message>
    <message>
        <source>服务转到了其他地址</source>
        <translation>The service redirected to another address</translation>
    </message>
    <message>
        <source>服务转到了其他地址：%1</source>
        <translation>The service redirected to another address: %1</translation>
    </message>
    <message>
        <source>链接格式不对</source>
        <translation>The link has the wrong form</translation>
    </message>
    <message>
        <source>容量任务编号格式不对</source>
        <translation>The size task&apos;s number has the wrong form</translation>
    </message>
    <message>
        <source>分享已中止：%1。</source>
        <translation>Sharing stopped: %1.</translation>
    </message>
    <message>
        <source>无法读取登录会话：页面上的 bdstoken 格式不对，请刷新页面后重试</source>
        <translation>Cannot read the sign-in session: the bdstoken on the page has the wrong form. Please reload the page and try again</translation>
    </message>
    <message>
        <source>列表中已有内容。要替换当前列表，还是把导入的内容追加到末尾？</source>
        <translation>The list is not empty. Replace the current list, or add what is imported at its end?</translation>
    </message>
    <message>
        <source>替换当前列表（%1 行，其中 %2 行已分享）</source>
        <translation>Replace the current list (%1 rows, %2 of them shared)</translation>
    </message>
    <message>
        <source>追加到末尾</source>
        <translation>Add at the end</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>有 %1 项已在列表中（fid 相同），没有重复添加</source>
        <translation>Already in the list (same fid), not added again: %1</translation>
    </message>
    <message>
        <source>列表的 %1 行中有 %2 行已分享，确定清空？</source>
        <translation>%2 of the %1 rows in the list are shared. Empty the list?</translation>
    </message>
    <message>
        <source>已读取 %1 个文件夹，找到 %2 个文件</source>
        <translation>Folders read: %1, files found: %2</translation>
    </message>
    <message>
        <source>已导入 %1 个文件</source>
        <translation>Files imported: %1</translation>
    </message>
    <message>
        <source>文件数已达上限 %1 个，其余的文件没有导入</source>
        <translation>The limit of %1 files was reached; the remaining files were not imported</translation>
    </message>
    <message>
        <source>有 %1 个文件夹超过 %2 层，没有读取</source>
        <translation>Folders deeper than %2 levels, not read: %1</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>有 %1 个文件夹未能读取：%2</source>
        <translation>Folders that could not be read (%1): %2</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <source>程序在分享此行时停止</source>
        <translation>the program stopped while sharing this row</translation>
    </message>
    <message>
        <source>链接已创建，但未能保存</source>
        <translation>link created but not saved</translation>
    </message>
    <message>
        <source>磁盘已满</source>
        <translation>the disk is full</translation>
    </message>
    <message>
        <source>数据文件已被删除或替换</source>
        <translation>the data file was deleted or replaced</translation>
    </message>
    <message>
        <source>磁盘读写错误</source>
        <translation>a disk read/write error</translation>
    </message>
    <message>
        <source>写入失败</source>
        <translation>the write failed</translation>
    </message>
    <message>
        <source>无法保存分享结果：%1。分享已停止。</source>
        <translation>Cannot save the share results: %1. Sharing has stopped.</translation>
    </message>
    <message>
        <source>有 %1 个链接已创建但未能保存，仍在列表中，请立即导出到其他文件夹或磁盘。</source>
        <translation>%1 link(s) were created but not saved; they are still in the list: export them now to another folder or disk.</translation>
    </message>
    <message>
        <source>无法保存列表的更改：%1。</source>
        <translation>Cannot save the change to the list: %1.</translation>
    </message>
    <message>
        <source>Corvina 已在运行（数据文件夹 %1），本次没有打开列表存储。</source>
        <translation>Corvina is already running (data folder %1); the list store was not opened this time.</translation>
    </message>
    <message>
        <source>无法写入列表存储：%1。本次的列表和分享结果不会保存到磁盘。</source>
        <translation>Cannot write the list store: %1. This time the list and the share results will not be saved to disk.</translation>
    </message>
    <message>
        <source>有效</source>
        <translation>Valid</translation>
    </message>
    <message>
        <source>已过期</source>
        <translation>Expired</translation>
    </message>
    <message>
        <source>不可用（状态 %1）</source>
        <translation>Unavailable (status %1)</translation>
    </message>
    <message>
        <source>永久</source>
        <translation>Permanent</translation>
    </message>
    <message>
        <source>%1天</source>
        <translation>%1 days</translation>
    </message>
    <message>
        <source>至 %1</source>
        <translation>until %1</translation>
    </message>
    <message>
        <source>共 %1 条分享记录</source>
        <translation>%1 share records</translation>
    </message>
    <message>
        <source>已停止读取</source>
        <translation>reading stopped</translation>
    </message>
    <message>
        <source>服务重复返回了同一页</source>
        <translation>the service returned the same page again</translation>
    </message>
    <message>
        <source>页数已达上限</source>
        <translation>the page limit was reached</translation>
    </message>
    <message>
        <source>分享记录不完整：%1。已读 %2 页，显示已读到的 %3 条</source>
        <translation>Share records incomplete: %1. %2 pages read, showing the %3 records read</translation>
    </message>
    <message>
        <source>（另有 %1 条记录无法识别，未显示）</source>
        <translation> (%1 more records could not be read and are not shown)</translation>
    </message>
    <message>
        <source>确定取消选中的 %1 个分享链接？取消后这些链接将无法打开。</source>
        <translation>Cancel the %1 selected share links? Once cancelled, these links no longer open.</translation>
    </message>
    <message>
        <source>取消失败：%1</source>
        <translation>Cancel failed: %1</translation>
    </message>
    <message>
        <source>未取消（已停止）</source>
        <translation>Not cancelled (stopped)</translation>
    </message>
    <message>
        <source>已取消 %1 个分享链接</source>
        <translation>%1 share links cancelled</translation>
    </message>
    <message>
        <source>已取消 %1 个，%2 个未能取消：%3</source>
        <translation>%1 cancelled, %2 could not be cancelled: %3</translation>
    </message>
    <message>
        <source>；已停止，%1 个未发送</source>
        <translation>; stopped, %1 not sent</translation>
    </message>
    <message>
        <source>成功（已核对分享记录：有 %1 条匹配，取最新一条）</source>
        <translation>Shared (checked against the share records: %1 matched, the newest taken)</translation>
    </message>
    <message>
        <source>成功（已核对分享记录）</source>
        <translation>Shared (checked against the share records)</translation>
    </message>
    <message>
        <source>未创建（已核对分享记录）</source>
        <translation>Not created (checked against the share records)</translation>
    </message>
    <message>
        <source>跳过：已有分享链接 %1</source>
        <translation>Skipped: already shared as %1</translation>
    </message>
    <message>
        <source>结果未知的行：%1 行已核对为成功，%2 行未创建</source>
        <translation>Rows with an unknown result: %1 found shared, %2 not created</translation>
    </message>
    <message>
        <source>没有结果未知的行</source>
        <translation>No row has an unknown result</translation>
    </message>
    <message>
        <source>已有分享链接、本次跳过的文件：%1 个</source>
        <translation>Files already shared and skipped this time: %1</translation>
    </message>
    <message>
        <source>页数超过上限</source>
        <translation>too many pages</translation>
    </message>
    <message>
        <source>无法读取分享记录：%1</source>
        <translation>Cannot read the share records: %1</translation>
    </message>
    <message>
        <source>容量获取完毕，%1 个文件夹无法获取容量（显示“跳过”）</source>
        <translation>Sizes measured; %1 folder(s) could not be measured (shown as “跳过”)</translation>
    </message>
    <message>
        <source>无法获取“%1”的容量：%2</source>
        <translation>Cannot measure the size of “%1”: %2</translation>
    </message>
    <message>
        <source>创建文件夹</source>
        <translation>creating the folder</translation>
    </message>
    <message>
        <source>创建文件</source>
        <translation>creating the file</translation>
    </message>
    <message>
        <source>检查文件</source>
        <translation>checking the file</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>opening</translation>
    </message>
    <message>
        <source>升级</source>
        <translation>upgrading</translation>
    </message>
    <message>
        <source>改名保留损坏的文件</source>
        <translation>setting the damaged file aside</translation>
    </message>
    <message>
        <source>导入旧版本的分享日志</source>
        <translation>putting in the share log of an older version</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>reading</translation>
    </message>
    <message>
        <source>写入</source>
        <translation>writing</translation>
    </message>
    <message>
        <source>提交写入</source>
        <translation>committing</translation>
    </message>
    <message>
        <source>没有权限，或磁盘是只读的</source>
        <translation>no permission, or the disk is read-only</translation>
    </message>
    <message>
        <source>文件或文件夹不存在</source>
        <translation>the file or folder does not exist</translation>
    </message>
    <message>
        <source>文件已损坏</source>
        <translation>the file is damaged</translation>
    </message>
    <message>
        <source>文件正被另一个程序使用</source>
        <translation>another program is using the file</translation>
    </message>
    <message>
        <source>这是一个符号链接，不会经由它打开</source>
        <translation>it is a symbolic link, which is not followed</translation>
    </message>
    <message>
        <source>不是本用户自己的普通文件</source>
        <translation>not a regular file of this user&apos;s</translation>
    </message>
    <message>
        <source>由更新版本的 Corvina 写入（格式 %1），未作改动</source>
        <translation>written by a newer version of Corvina (layout %1), left unchanged</translation>
    </message>
    <message>
        <source>没有存放的位置：XDG_DATA_HOME 和 HOME 都未设置</source>
        <translation>no place for it: neither XDG_DATA_HOME nor HOME is set</translation>
    </message>
    <message>
        <source>数据库出错</source>
        <translation>a database error</translation>
    </message>
    <message>
        <source>，SQLite 代码 %1</source>
        <translation>, SQLite code %1</translation>
    </message>
    <message>
        <source>，系统错误 %1</source>
        <translation>, system error %1</translation>
    </message>
    <message>
        <source>无法打开列表存储：%1。本次的列表不会保存到磁盘。</source>
        <translation>The list store cannot be opened: %1. This time the list will not be kept on disk.</translation>
    </message>
    <message>
        <source>无法读取 Cookie 文件 %1：%2</source>
        <translation>Cannot read the cookie file %1: %2</translation>
    </message>
    <message>
        <source>Cookie 文件 %1 不是普通文件</source>
        <translation>The cookie file %1 is not a regular file</translation>
    </message>
    <message>
        <source>Cookie 文件 %1 不属于当前用户，不会读取（它含有登录信息）</source>
        <translation>The cookie file %1 belongs to another user and is not read (it holds a sign-in)</translation>
    </message>
    <message>
        <source>Cookie 文件 %1 其他用户也能访问，不会读取（它含有登录信息）；请先执行 chmod 600 %1</source>
        <translation>Other users may open the cookie file %1, so it is not read (it holds a sign-in); run chmod 600 %1 first</translation>
    </message>
    <message>
        <source>Cookie 文件 %1 过大，不像是 Cookie 文件</source>
        <translation>The cookie file %1 is too large to be a cookie file</translation>
    </message>
    <message>
        <source>Cookie 文件 %1 第 %2 行不是 Netscape 格式的 Cookie</source>
        <translation>Line %2 of the cookie file %1 is not a cookie in the Netscape format</translation>
    </message>
    <message>
        <source>无法读取 Cookie 文件 %1</source>
        <translation>Cannot read the cookie file %1</translation>
    </message>
    <message>
        <source>Cookie 文件 %1 中没有 %2 的有效 Cookie</source>
        <translation>The cookie file %1 holds no valid cookie for %2</translation>
    </message>
    <message>
        <source>无法读取网盘首页：%1</source>
        <translation>Cannot read the netdisk home page: %1</translation>
    </message>
    <message>
        <source>这些 Cookie 没有登录 %1（首页上没有登录信息），请在浏览器中登录后重新导出 Cookie</source>
        <translation>These cookies are not signed in to %1 (the home page shows no sign-in); sign in with the browser and export the cookies again</translation>
    </message>
    <message>
        <source>登录已中断</source>
        <translation>The sign-in was interrupted</translation>
    </message>
    <message>
        <source>已登录 %1，帐号：%2</source>
        <translation>Signed in to %1, account: %2</translation>
    </message>
    <message>
        <source>%1
有 %2 行结果未知，无法确定链接是否已创建。本次分享如何处理这些行？</source>
        <translation>%1
%2 rows have an unknown result: it cannot be told whether their links were created. What should this run do with them?</translation>
    </message>
    <message>
        <source>跳过这些行</source>
        <translation>Skip these rows</translation>
    </message>
    <message>
        <source>仍然重新分享</source>
        <translation>Share them again anyway</translation>
    </message>
    <message>
        <source>%1
无法确定哪些文件已有分享链接，没有分享任何行。</source>
        <translation>%1
It cannot be told which files already have a share link; no row was shared.</translation>
    </message>
</context>
<context>
    <name>corvina::app::CorvinaApp</name>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
</context>
<context>
    <name>corvina::app::ListingModel</name>
    <message>
        <source>原链接</source>
        <translation>Path</translation>
    </message>
    <message>
        <source>文件大小</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Type</translation>
    </message>
</context>
<context>
    <name>corvina::app::LoginWindow</name>
    <message>
        <source>网盘网页</source>
        <translation>Netdisk page</translation>
    </message>
    <message>
        <source>登录成功进入操作区</source>
        <translation>Signed in, open the workspace</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>登录失败重登录！</source>
        <translation>Sign-in not found. Please sign in again.</translation>
    </message>
    <message>
        <source>登录网盘</source>
        <translation>Sign in to the netdisk</translation>
    </message>
</context>
<context>
    <name>corvina::app::MainWindow</name>
    <message>
        <source>文件操作</source>
        <translation>Files</translation>
    </message>
    <message>
        <source>导入百度云文件</source>
        <translation>Import netdisk files</translation>
    </message>
    <message>
        <source>导入百度云文件夹</source>
        <translation>Import netdisk folders</translation>
    </message>
    <message>
        <source>导入/导出</source>
        <translation>Import/Export</translation>
    </message>
    <message>
        <source>导出数据</source>
        <translation>Export data</translation>
    </message>
    <message>
        <source>导入数据</source>
        <translation>Import data</translation>
    </message>
    <message>
        <source>导出全部分享记录</source>
        <translation>Export all share records</translation>
    </message>
    <message>
        <source>文件夹容量</source>
        <translation>Folder sizes</translation>
    </message>
    <message>
        <source>获取文件夹容量</source>
        <translation>Measure folder sizes</translation>
    </message>
    <message>
        <source>获取失败容量</source>
        <translation>Measure missing sizes</translation>
    </message>
    <message>
        <source>菜单</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>删除此项</source>
        <translation>Delete this row</translation>
    </message>
    <message>
        <source>跳过此项容量获取</source>
        <translation>Skip measuring this row</translation>
    </message>
    <message>
        <source>手动获取此项容量</source>
        <translation>Measure this row</translation>
    </message>
    <message>
        <source>手动分享此项</source>
        <translation>Share this row</translation>
    </message>
    <message>
        <source>停止获取容量</source>
        <translation>Stop measuring</translation>
    </message>
    <message>
        <source>状态栏</source>
        <translation>Status bar</translation>
    </message>
    <message>
        <source>进度</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>运行进度</source>
        <translation>Run progress</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>有效期</source>
        <translation>Valid for</translation>
    </message>
    <message>
        <source>永久有效</source>
        <translation>Permanent</translation>
    </message>
    <message>
        <source>7天</source>
        <translation>7 days</translation>
    </message>
    <message>
        <source>1天</source>
        <translation>1 day</translation>
    </message>
    <message>
        <source>随机密码</source>
        <translation>Random code</translation>
    </message>
    <message>
        <source>自定义密码</source>
        <translation>Fixed code</translation>
    </message>
    <message>
        <source>发布时间</source>
        <translation>Wait</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>s</translation>
    </message>
    <message>
        <source>随机发布时间</source>
        <translation>Random wait</translation>
    </message>
    <message>
        <source>随机发布时间 起</source>
        <translation>Random wait from</translation>
    </message>
    <message>
        <source>秒  至</source>
        <translation>s  to</translation>
    </message>
    <message>
        <source>随机发布时间 至</source>
        <translation>Random wait to</translation>
    </message>
    <message>
        <source>默认顺序分享</source>
        <translation>All rows</translation>
    </message>
    <message>
        <source>只分享失败</source>
        <translation>Unshared only</translation>
    </message>
    <message>
        <source>位置</source>
        <translation>Path</translation>
    </message>
    <message>
        <source>首页</source>
        <translation>Home</translation>
    </message>
    <message>
        <source>返回上一级</source>
        <translation>Up one level</translation>
    </message>
    <message>
        <source>分享列表</source>
        <translation>Share queue</translation>
    </message>
    <message>
        <source>文件夹</source>
        <translation>Folders</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>Files</translation>
    </message>
    <message>
        <source>容量检测时间</source>
        <translation>Size time limit</translation>
    </message>
    <message>
        <source>秒（默认0不设置）</source>
        <translation>s (0: no limit)</translation>
    </message>
    <message>
        <source>定时</source>
        <translation>Timed</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>定时开始</source>
        <translation>Start timed sharing</translation>
    </message>
    <message>
        <source>定时停止</source>
        <translation>Stop timed sharing</translation>
    </message>
    <message>
        <source>每</source>
        <translation>every</translation>
    </message>
    <message>
        <source>每（分）</source>
        <translation>Every (minutes)</translation>
    </message>
    <message>
        <source>分</source>
        <translation>min</translation>
    </message>
    <message>
        <source>分享</source>
        <translation>share</translation>
    </message>
    <message>
        <source>分享（条）</source>
        <translation>Rows per round</translation>
    </message>
    <message>
        <source>条（不足分享剩余）</source>
        <translation>rows (or the rest)</translation>
    </message>
    <message>
        <source>定时状态</source>
        <translation>Timer</translation>
    </message>
    <message>
        <source>容量</source>
        <translation>Storage</translation>
    </message>
    <message>
        <source>容量文字</source>
        <translation>Storage used</translation>
    </message>
    <message>
        <source>获取</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>运行</source>
        <translation>Running</translation>
    </message>
    <message>
        <source>空闲</source>
        <translation>Idle</translation>
    </message>
    <message>
        <source>30天</source>
        <translation>30 days</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>容量获取正在进行中，请等它结束后再试</source>
        <translation>Folder sizes are being measured; please try again when that is over</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>分享未全部成功</source>
        <translation>Not every share succeeded</translation>
    </message>
    <message>
        <source>第 %1 轮已完成，下一轮 %2 开始</source>
        <translation>cycle %1 done, the next begins at %2</translation>
    </message>
    <message>
        <source>第 %1 轮，</source>
        <translation>cycle %1, </translation>
    </message>
    <message>
        <source>第 %1/%2 行</source>
        <translation>row %1/%2</translation>
    </message>
    <message>
        <source>，已分享 %1 条，失败 %2 条</source>
        <translation>, %1 shared, %2 failed</translation>
    </message>
    <message>
        <source>，结果未知 %1 条</source>
        <translation>, %1 unknown</translation>
    </message>
    <message>
        <source>，已暂停</source>
        <translation>, paused</translation>
    </message>
    <message>
        <source>，等待 %1 秒</source>
        <translation>, waiting %1 s</translation>
    </message>
    <message>
        <source>，已用时 %1</source>
        <translation>, running for %1</translation>
    </message>
    <message>
        <source>分享：</source>
        <translation>Sharing: </translation>
    </message>
    <message>
        <source>定时分享：</source>
        <translation>Timed sharing: </translation>
    </message>
    <message>
        <source>获取容量：%1/%2 个文件夹</source>
        <translation>Folder sizes: %1/%2 folders</translation>
    </message>
    <message>
        <source>确定停止？</source>
        <translation>Stop sharing?</translation>
    </message>
    <message>
        <source>停止成功</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>正在分享，确定退出？</source>
        <translation>Sharing is going on. Quit anyway?</translation>
    </message>
    <message>
        <source>正在导入数据…</source>
        <translation>Importing the data…</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>已停止获取容量</source>
        <translation>Folder size measuring stopped</translation>
    </message>
    <message>
        <source>已取消导入，列表没有改变</source>
        <translation>Import cancelled; the list is unchanged</translation>
    </message>
    <message>
        <source>导入此文件夹及子文件夹的全部文件</source>
        <translation>Import every file of this folder and its sub-folders</translation>
    </message>
    <message>
        <source>无法保存</source>
        <translation>Cannot save</translation>
    </message>
    <message>
        <source>分享记录</source>
        <translation>Share records</translation>
    </message>
    <message>
        <source>核对结果未知的行</source>
        <translation>Check the rows with unknown results</translation>
    </message>
    <message>
        <source>跳过已有分享链接的文件</source>
        <translation>Skip files that already have a share link</translation>
    </message>
</context>
<context>
    <name>corvina::app::QueueModel</name>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
</context>
<context>
    <name>corvina::app::RecordsModel</name>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <source>分享链接</source>
        <translation>Share link</translation>
    </message>
    <message>
        <source>提取码</source>
        <translation>Extraction code</translation>
    </message>
    <message>
        <source>创建时间</source>
        <translation>Created</translation>
    </message>
    <message>
        <source>有效期</source>
        <translation>Valid for</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
</context>
<context>
    <name>corvina::app::RecordsWindow</name>
    <message>
        <source>分享记录</source>
        <translation>Share records</translation>
    </message>
    <message>
        <source>筛选</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>文件路径或链接</source>
        <translation>File path or link</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>取消分享</source>
        <translation>Cancel shares</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>导出</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>正在读取分享记录：已读 %1 页，%2 条</source>
        <translation>Reading share records: %1 pages, %2 records</translation>
    </message>
    <message>
        <source>正在取消分享…</source>
        <translation>Cancelling shares…</translation>
    </message>
    <message>
        <source>正在取消分享：第 %1 / %2 批</source>
        <translation>Cancelling shares: call %1 of %2</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>请先选择要取消的分享（已取消的除外）</source>
        <translation>Select the shares to cancel first (cancelled ones excepted)</translation>
    </message>
    <message>
        <source>已复制 %1 条链接</source>
        <translation>%1 links copied</translation>
    </message>
</context>
<context>
    <name>corvina::exchange::ui::ExportWindow</name>
    <message>
        <source>数据导出</source>
        <translation>Data export</translation>
    </message>
    <message>
        <source>获取全部</source>
        <translation>Take all</translation>
    </message>
    <message>
        <source>导出分享成功</source>
        <translation>Take shared</translation>
    </message>
    <message>
        <source>导出</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>表格</source>
        <translation>Sheet</translation>
    </message>
    <message>
        <source>文本</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>分隔符</source>
        <translation>Separator</translation>
    </message>
    <message>
        <source>导出文本</source>
        <translation>Export text</translation>
    </message>
    <message>
        <source>导出数据包(用户导入下次继续分享)</source>
        <translation>Export data package (import it to go on sharing)</translation>
    </message>
    <message>
        <source>导出失败</source>
        <translation>Unshared</translation>
    </message>
    <message>
        <source>导出全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>导出列表</source>
        <translation>Export list</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>表格(.xlsx)</source>
        <translation>Sheet (.xlsx)</translation>
    </message>
    <message>
        <source>CSV</source>
        <translation>CSV</translation>
    </message>
    <message>
        <source>更改导出文件夹</source>
        <translation>Change export folder</translation>
    </message>
    <message>
        <source>CSV：以 = + - @ 开头的单元格前加了一个撇号（&apos;），以免表格程序把它当作公式。</source>
        <translation>CSV: a cell that begins with = + - @ gets an apostrophe (&apos;) in front, so that spreadsheet programs do not take it for a formula.</translation>
    </message>
    <message>
        <source>导出到：%1</source>
        <translation>Exporting to: %1</translation>
    </message>
    <message>
        <source>导出到：第一次导出时选择文件夹</source>
        <translation>Exporting to: a folder chosen at the first export</translation>
    </message>
    <message>
        <source>没有可导出的行</source>
        <translation>There are no rows to export</translation>
    </message>
    <message>
        <source>导出成功：%1</source>
        <translation>Exported: %1</translation>
    </message>
    <message>
        <source>打开所在文件夹</source>
        <translation>Open the folder</translation>
    </message>
    <message>
        <source>导出数据失败！
表格已写入前 %1 行，其余 %2 行未写入（一张表最多 65536 行）：%3
请改用表格(.xlsx)或 CSV。</source>
        <translation>Export failed!
The sheet holds the first %1 rows; the other %2 rows were not written (a sheet holds at most 65536 rows): %3
Please use Sheet (.xlsx) or CSV.</translation>
    </message>
    <message>
        <source>列表有 %1 行，超过一张表格最多的 %2 行，没有导出；请改用 CSV。</source>
        <translation>The list has %1 rows, more than the %2 a sheet holds; nothing was exported. Please use CSV.</translation>
    </message>
    <message numerus="yes">
        <source>有 %n 个单元格超过 32767 个字符，已截断</source>
        <translation>
            <numerusform>%n cell was longer than 32767 characters and was cut</numerusform>
            <numerusform>%n cells were longer than 32767 characters and were cut</numerusform>
        </translation>
    </message>
</context>
</TS>
