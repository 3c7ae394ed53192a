#include "app/startup.h"

#include "app/translations.h"
#include "forms/demo/demo.h"
#include "serial/portregistry.h"
#include "sim/simulatedmodule.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <memory>

namespace startup {

namespace {

const char *kUsage = "用法: radiodemo [--com N=设备路径]... [--com N=sim]\n"
                     "  --com N=PATH  串口编号 N 使用该串口设备（可重复）\n"
                     "  --com N=sim   串口编号 N 接上模拟的数传模块\n"
                     "  --log FILE    把收发的每个字节记录到文件 FILE（追加）\n";

bool displayReachable() {
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    return true;
#endif
}

} // namespace

Options parseArguments(const QStringList &arguments) {
    Options options;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            options.help = true;
        } else if (argument == QLatin1String("--com")) {
            if (i + 1 < arguments.size())
                options.comMappings << arguments[++i];
            else
                options.problems << QStringLiteral("--com: 缺少 N=PATH");
        } else if (argument.startsWith(QLatin1String("--com="))) {
            options.comMappings << argument.mid(6);
        } else if (argument == QLatin1String("--log")) {
            if (i + 1 < arguments.size())
                options.logPath = arguments[++i];
            else
                options.problems << QStringLiteral("--log: 缺少文件名");
        } else if (argument.startsWith(QLatin1String("--log="))) {
            options.logPath = argument.mid(6);
        } else {
            options.problems << QStringLiteral("未知参数: %1").arg(argument);
        }
    }
    return options;
}

int run(int argc, char **argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    Options options = parseArguments(arguments);
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!displayReachable()) {
        std::fputs("radiodemo: 找不到图形显示（DISPLAY 未设置）；请在桌面会话中运行，"
                   "或用 xvfb-run 启动。\n",
                   stderr);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("radiodemo"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/radiodemo.svg")));
    translations::loadqtchinese(app);
    PortRegistry &registry = PortRegistry::instance();
    registry.registerKind(QStringLiteral("sim"),
                          [] { return std::make_unique<SimulatedModule>(); });
    options.problems += registry.mapArguments(options.comMappings);
    if (!options.problems.isEmpty()) {
        for (const QString &problem : options.problems)
            std::fprintf(stderr, "radiodemo: %s\n", problem.toLocal8Bit().constData());
        std::fputs(kUsage, stderr);
        return 2;
    }
    demo &main = demo::instance();
    if (!options.logPath.isEmpty()) {
        if (const auto error = main.sessionlog.start(options.logPath)) {
            std::fprintf(stderr, "radiodemo: %s\n", error->toLocal8Bit().constData());
            return 2;
        }
    }
    QObject::connect(&main, &Form::unloaded, &app, [] {
        Form::unloadAll();
        QCoreApplication::quit();
    });
    main.Show();
    return QApplication::exec();
}

} // namespace startup
