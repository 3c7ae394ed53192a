#include "app/startup.h"

#include "app/display.h"
#include "app/translations.h"
#include "forms/demo/demo.h"
#include "serial/portregistry.h"
#include "serial/systemports.h"
#include "sim/simulatedports.h"
#include "toolkit/msgbox.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <memory>

namespace startup {

namespace {

const char *kUsage =
    "用法: radiodemo [--com N=设备路径]... [--com N=sim] [--com N=sim:信道名[@主机][?选项]]\n"
    "                [--list-ports] [--log FILE] [--help]\n"
    "  --com N=PATH      串口编号 N 使用该串口设备（可重复，每个编号一次）\n"
    "  --com N=sim       串口编号 N 接上模拟的数传模块，发出的数据由对方模块送回\n"
    "  --com N=sim:AIR   串口编号 N 接上模拟的数传模块，与本机上同样指定信道 AIR 的\n"
    "                    其他程序通过模拟的无线信道（会话总线）通信（信道名：字母、数字、'-'、'_'）\n"
    "  --com N=sim:AIR@HOST[:PORT]  同上，经主机 HOST 上的 MQTT 服务器与其他电脑上的程序通信\n"
    "      选项: id=XXXX 身份地址, dest=XXXX 目的地址（FFFF 为广播），\n"
    "            loss=P 丢失 P% 的数据包, delay=MS 每包多延迟 MS 毫秒, seed=N 固定丢包的随机序列；\n"
    "            经 MQTT 服务器时还有 user=、password=、passwordfile=、tls=1、cafile=；\n"
    "            例如 --com 2=sim:desk?id=1234&dest=5678\n"
    "  --list-ports      列出各串口编号及其设备和说明，然后退出\n"
    "  --log FILE        把收发的每个字节记录到文件 FILE（追加）\n"
    "  -h, --help        显示本说明，然后退出\n"
    "串口编号和映射保存在 ~/.config/radiodemo/ports.ini 中。\n";

void tell(FILE *stream, const QString &line) {
    std::fprintf(stream, "%s\n", line.toLocal8Bit().constData());
}

} // namespace

QIcon windowIcon() {
    return QIcon(QStringLiteral(":/radiodemo.svg"));
}

Options parseArguments(const QStringList &arguments) {
    Options options;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            options.help = true;
        } else if (argument == QLatin1String("--list-ports")) {
            options.listPorts = true;
        } else if (argument == QLatin1String("--com")) {
            if (i + 1 < arguments.size())
                options.comMappings << arguments[++i];
            else
                options.problems << QStringLiteral(
                    "--com 后缺少 N=设备路径、N=sim 或 N=sim:信道名");
        } else if (argument.startsWith(QLatin1String("--com="))) {
            options.comMappings << argument.mid(6);
        } else if (argument == QLatin1String("--log")) {
            if (i + 1 < arguments.size())
                options.logPath = arguments[++i];
            else
                options.problems << QStringLiteral("--log 后缺少文件名");
        } else if (argument.startsWith(QLatin1String("--log="))) {
            options.logPath = argument.mid(6);
        } else {
            options.problems << QStringLiteral("未知参数：%1").arg(argument);
        }
    }
    return options;
}

QStringList portList(PortRegistry &registry) {
    QStringList lines;
    const QList<PortRegistry::Entry> entries = registry.entries();
    if (entries.isEmpty())
        lines << QStringLiteral("没有找到串口设备。");
    for (const PortRegistry::Entry &entry : entries)
        lines << entry.text();
    if (!registry.configFile().isEmpty())
        lines << QStringLiteral("配置文件：%1").arg(registry.configFile());
    return lines;
}

void showMainWindow(const QStringList &configProblems) {
    demo::instance().Show();
    if (configProblems.isEmpty())
        return;
    const QString text =
        QStringLiteral("配置文件中有些设置没有用上：\n\n") + configProblems.join(u'\n');
    msgbox::afterOpenBoxes([text] { msgbox::MsgBox(text, msgbox::Exclamation); });
}

int run(int argc, char **argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    Options options = parseArguments(arguments);
    PortRegistry &registry = PortRegistry::instance();
    registerSimulatedPorts(registry);
    if (options.problems.isEmpty() && !options.help)
        options.problems += registry.mapArguments(options.comMappings);
    if (!options.problems.isEmpty()) {
        for (const QString &problem : options.problems)
            tell(stderr, QStringLiteral("radiodemo: ") + problem);
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const QStringList configProblems =
        registry.useDevices(systemSerialDevices, PortRegistry::defaultConfigFile());
    for (const QString &problem : configProblems)
        tell(stderr, QStringLiteral("radiodemo: ") + problem);
    if (options.listPorts) {
        for (const QString &line : portList(registry))
            tell(stdout, line);
        return 0;
    }
    if (!displayReachable()) {
        std::fputs("radiodemo: 找不到图形显示（DISPLAY 未设置或无法连接）；请在桌面会话中运行，"
                   "或用 xvfb-run 启动。\n",
                   stderr);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("radiodemo"));
    QApplication::setWindowIcon(windowIcon());
    translations::loadqtchinese(app);
    demo &main = demo::instance();
    if (!options.logPath.isEmpty()) {
        if (const auto error = main.sessionlog.start(options.logPath)) {
            tell(stderr, QStringLiteral("radiodemo: ") + *error);
            return 2;
        }
    }
    QObject::connect(&main, &Form::unloaded, &app, [] {
        Form::unloadAll();
        QCoreApplication::quit();
    });
    showMainWindow(configProblems);
    return QApplication::exec();
}

} // namespace startup
