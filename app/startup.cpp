#include "app/startup.h"

#include "forms/demo/demo.h"
#include "serial/portregistry.h"
#include "sim/simulatedmodule.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <dlfcn.h>
#include <memory>

namespace startup {

namespace {

const char *kUsage = "用法: radiodemo [--com N=设备路径]... [--com N=sim]\n"
                     "  --com N=PATH  串口编号 N 使用该串口设备（可重复）\n"
                     "  --com N=sim   串口编号 N 接上模拟的数传模块\n";

#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
// Qt aborts when it cannot reach the X server that DISPLAY names. Ask that server first,
// through the library Qt's own X platform connects with, so that an unreachable display gets
// the same one line as a missing one.
bool xServerAnswers() {
    void *xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!xcb)
        return false; // Qt's X platform cannot load either
    using Connect = void *(*)(const char *, int *);
    using HasError = int (*)(void *);
    using Disconnect = void (*)(void *);
    const auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
    bool answers = false;
    if (connect && hasError && disconnect) {
        void *connection = connect(nullptr, nullptr);
        answers = hasError(connection) == 0;
        disconnect(connection); // also frees a connection that failed
    }
    dlclose(xcb);
    return answers;
}
#endif

bool displayReachable() {
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return true;
    if (platform.isEmpty() && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY") && xServerAnswers();
#else
    return true;
#endif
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
        } else if (argument == QLatin1String("--com")) {
            if (i + 1 < arguments.size())
                options.comMappings << arguments[++i];
            else
                options.problems << QStringLiteral("--com: 缺少 N=PATH");
        } else if (argument.startsWith(QLatin1String("--com="))) {
            options.comMappings << argument.mid(6);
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
        std::fputs("radiodemo: 找不到图形显示（DISPLAY 未设置或无法连接）；请在桌面会话中运行，"
                   "或用 xvfb-run 启动。\n",
                   stderr);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("radiodemo"));
    QApplication::setWindowIcon(windowIcon());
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
    QObject::connect(&main, &Form::unloaded, &app, [] {
        Form::unloadAll();
        QCoreApplication::quit();
    });
    main.Show();
    return QApplication::exec();
}

} // namespace startup
