/*
 * Takes the tool from its command line to its exit status. Arguments become Options, with anything
 * wrong gathered as lines of text, and the port registry then maps port numbers to devices.
 * Problems, help, the port list and a missing display each end the run before a QApplication
 * exists. Otherwise the main window is shown and the event loop runs until that window is unloaded
 * or a signal comes.
 */
#include "app/startup.h"

#include "app/brokenpipe.h"
#include "app/display.h"
#include "app/quitsignals.h"
#include "app/translations.h"
#include "forms/demo/demo.h"
#include "remote/agentlist.h"
#include "remote/remoteaddress.h"
#include "remote/remoteports.h"
#include "serial/portregistry.h"
#include "serial/systemports.h"
#include "sim/airoptions.h"
#include "sim/simulatedports.h"
#include "toolkit/msgbox.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace startup {

namespace {

QString usage() {
    return QStringLiteral(
               "用法: radiodemo [--com N=设备路径]... [--com N=sim] "
               "[--com N=sim:信道名[@主机][?选项]]\n"
               "                [--reopen N]... [--list-ports] [--log FILE] [--help]\n"
               "  --com N=PATH      串口编号 N 使用该串口设备（可重复，每个编号一次）\n"
               "  --com N=sim       串口编号 N 接上模拟的数传模块，发出的数据由对方模块送回\n"
               "  --com N=sim:AIR   串口编号 N 接上模拟的数传模块，与本机上同样指定信道 AIR 的\n"
               "                    "
               "其他程序通过模拟的无线信道（会话总线）通信（信道名：字母、数字、'-'、'_'）\n"
               "  --com N=sim:AIR@HOST[:PORT]  同上，经主机 HOST 上的 MQTT "
               "服务器与其他电脑上的程序通信\n") +
           airOptionsUsage(QStringLiteral("      选项: "), QStringLiteral("            ")) +
           QStringLiteral(
               "            例如 --com 2=sim:desk?id=1234&dest=5678\n"
               "  --reopen N        串口编号 N 的设备断开后再回来（同一 by-id 名或序列号）"
               "时自动重新打开\n"
               "  --list-ports      列出各串口编号及其设备和说明，然后退出\n"
               "  --log FILE        把收发的每个字节记录到文件 FILE（追加）\n"
               "  -h, --help        显示本说明，然后退出\n"
               "串口编号和映射保存在 ~/.config/radiodemo/ports.ini 中。\n");
}

void tell(FILE *stream, const QString &line) {
    std::fprintf(stream, "%s\n", line.toLocal8Bit().constData());
}

// "--com=2=sim" -> "com"; "" when the argument is no option.
QString optionName(const QString &argument) {
    // A lone "-" and the "--" that ends the options name no option.
    if (!argument.startsWith(u'-') || argument == QLatin1String("-") ||
        argument == QLatin1String("--"))
        return {};
    // One dash counts like two, as the parser is set to read long names after either: "-log=x"
    // gives "log".
    const qsizetype dashes = argument.startsWith(QLatin1String("--")) ? 2 : 1;
    return argument.mid(dashes).section(u'=', 0, 0);
}

// The parser names unknown options without their dashes and refuses a value given to a switch
// ("--help=x") with an English text only: name each such argument as it was typed.
QStringList unknownArguments(const QStringList &arguments, const QCommandLineParser &parser,
                             const QList<QCommandLineOption> &switches,
                             const QList<QCommandLineOption> &withValues) {
    const auto named = [](const QList<QCommandLineOption> &options, const QString &name) {
        return std::any_of(options.begin(), options.end(), [&](const QCommandLineOption &option) {
            return option.names().contains(name);
        });
    };
    const QStringList unknown = parser.unknownOptionNames();
    QStringList problems;
    // Starts at 1, as the first argument is the program's own name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // What follows "--" is positional, and parseArguments() reports those arguments itself.
        if (argument == QLatin1String("--"))
            break;
        const QString name = optionName(argument);
        // An argument with "=" brings its own value: after "--log=x" the next argument is looked
        // at, while after "--log" it is skipped as the file name, even if it reads "--help".
        const bool hasValue = argument.contains(u'=');
        if (!hasValue && named(withValues, name))
            ++i; // the next argument is its value, whatever it looks like
        else if (unknown.contains(name) || (hasValue && named(switches, name)))
            problems << QStringLiteral("未知参数：%1").arg(argument);
    }
    return problems;
}

} // namespace

QIcon windowIcon() {
    return QIcon(QStringLiteral(":/radiodemo.svg"));
}

Options parseArguments(const QStringList &arguments) {
    QCommandLineParser parser;
    // "-com" as well as "--com"; a wrong "-xy" is one unknown argument, not two letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption listPorts(QStringLiteral("list-ports"));
    const QCommandLineOption com(QStringLiteral("com"), QString(), QStringLiteral("N=PATH"));
    const QCommandLineOption log(QStringLiteral("log"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption reopen(QStringLiteral("reopen"), QString(), QStringLiteral("N"));
    parser.addOptions({help, listPorts, com, log, reopen});
    // parse() leaves errors to the caller, where process() would print its own text and end the
    // program.
    const bool parsed = parser.parse(arguments);

    Options options;
    options.help = parser.isSet(help);
    options.listPorts = parser.isSet(listPorts);
    options.comMappings = parser.values(com);
    options.logPath = parser.value(log);
    options.problems = unknownArguments(arguments, parser, {help, listPorts}, {com, log, reopen});
    for (const QString &value : parser.values(reopen)) {
        bool ok = false;
        const int number = value.toInt(&ok);
        // The upper bound is the largest int16_t, so the cast below keeps the number: 32767 is
        // taken and 32768 is a problem. Text such as "2x" leaves `ok` false.
        if (ok && number >= 1 && number <= 32767)
            options.reopenPorts << static_cast<int16_t>(number);
        else
            options.problems << QStringLiteral("--reopen 的串口编号无效：%1").arg(value);
    }
    // The tool takes no positional arguments, so whatever the parser left over is a problem.
    for (const QString &argument : parser.positionalArguments())
        options.problems << QStringLiteral("未知参数：%1").arg(argument);
    // A value is missing only after the last argument, where the parser stops.
    if (!parsed && arguments.size() > 1) {
        const QString last = optionName(arguments.last());
        if (com.names().contains(last))
            options.problems << QStringLiteral("--com 后缺少 N=设备路径、N=sim 或 N=sim:信道名");
        else if (log.names().contains(last))
            options.problems << QStringLiteral("--log 后缺少文件名");
        else if (reopen.names().contains(last))
            options.problems << QStringLiteral("--reopen 后缺少串口编号");
    }
    return options;
}

namespace {

// The agents each broker of a remote port knows, with their devices and who has them open.
QStringList agentList(const QList<PortRegistry::Entry> &entries) {
    QStringList lines;
    // Brokers already asked, as host, port and user, so that several ports on one broker lead to a
    // single query.
    QStringList asked;
    for (const PortRegistry::Entry &entry : entries) {
        if (!entry.target.startsWith(QStringLiteral("remote:")))
            continue;
        // Skips the 7 characters of "remote:", so "remote:lab@host" is read as "lab@host". An
        // entry whose address cannot be read is passed over and adds no line.
        const auto read = readRemoteAddress(entry.target.mid(7));
        const RemoteAddress *address = std::get_if<RemoteAddress>(&read);
        if (!address)
            continue;
        const AirOptions &broker = address->broker;
        const QString where = QStringLiteral("%1:%2").arg(broker.brokerHost).arg(broker.port());
        // "remote:a@host" and "remote:b@host" share a key when their users match, and the second
        // is skipped. Another user on the same broker is asked for separately, though the printed
        // lines do not name the user.
        if (asked.contains(where + u'?' + broker.user))
            continue;
        asked << where + u'?' + broker.user;
        const auto listed = listAgents(broker);
        // A broker that cannot be listed gets one line with the reason, and the other brokers are
        // still asked.
        if (const QString *problem = std::get_if<QString>(&listed)) {
            lines << QStringLiteral("MQTT 服务器 %1 上的代理程序：无法列出（%2）")
                         .arg(where, *problem);
            continue;
        }
        const auto &agents = std::get<QList<ListedAgent>>(listed);
        lines << QStringLiteral("MQTT 服务器 %1 上的代理程序：%2")
                     .arg(where, agents.isEmpty() ? QStringLiteral("没有") : QString());
        for (const ListedAgent &agent : agents)
            lines << QStringLiteral("  remote:%1@%2  %3  %4")
                         .arg(agent.name, where, agent.device,
                              agent.holder.isEmpty()
                                  ? QStringLiteral("空闲")
                                  : QStringLiteral("已由 %1 打开").arg(agent.holder));
    }
    return lines;
}

} // namespace

QStringList portList(PortRegistry &registry) {
    QStringList lines;
    // Read once, so that the ports printed and the brokers asked come from the same state of the
    // registry.
    const QList<PortRegistry::Entry> entries = registry.entries();
    if (entries.isEmpty())
        lines << QStringLiteral("没有找到串口设备。");
    for (const PortRegistry::Entry &entry : entries)
        lines << entry.text();
    lines << agentList(entries);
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
    // The text is captured by value because the box may open after this function has returned,
    // when the list of problems may be gone.
    msgbox::afterOpenBoxes([text] { msgbox::MsgBox(text, msgbox::Exclamation); });
}

void endWithMainWindow() {
    demo &main = demo::instance();
    // The application object is the connection's context, so it must exist before this is called.
    // The remaining forms are unloaded before the loop is told to quit.
    QObject::connect(&main, &Form::unloaded, qApp, [] {
        Form::unloadAll();
        QCoreApplication::quit();
    });
}

int run(int argc, char **argv, const std::function<void()> &started) {
    // Comes before anything is printed, so output to a reader that has gone cannot end the
    // process.
    ignoreBrokenPipes();
    // Converted by hand, as Qt's own list of arguments needs an application object and none exists
    // yet.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    Options options = parseArguments(arguments);
    PortRegistry &registry = PortRegistry::instance();
    // Simulated and remote ports are registered before the mappings are read, since a mapping may
    // name one of them.
    registerSimulatedPorts(registry);
    registerRemotePorts(registry);
    // Mappings are applied only when the arguments read well and help was not asked for. A wrong
    // mapping beside `--help` therefore still prints the help with status 0, while an unknown
    // option beside it gives the problem and status 2.
    if (options.problems.isEmpty() && !options.help)
        options.problems += registry.mapArguments(options.comMappings);
    if (!options.problems.isEmpty()) {
        for (const QString &problem : options.problems)
            tell(stderr, QStringLiteral("radiodemo: ") + problem);
        std::fputs(usage().toUtf8().constData(), stderr);
        return 2;
    }
    if (options.help) {
        std::fputs(usage().toUtf8().constData(), stdout);
        return 0;
    }
    // Problems in the saved configuration do not stop the run: they are printed here and shown in
    // a box once the window is up.
    const QStringList configProblems =
        registry.useDevices(systemSerialDevices, PortRegistry::defaultConfigFile());
    for (const QString &problem : configProblems)
        tell(stderr, QStringLiteral("radiodemo: ") + problem);
    // Handled before the display is looked for, so the list can be printed without a desktop
    // session.
    if (options.listPorts) {
        for (const QString &line : portList(registry))
            tell(stdout, line);
        return 0;
    }
    // Has to be settled before QApplication is constructed, which would abort the process instead
    // of returning a status.
    if (!displayReachable()) {
        std::fputs("radiodemo: 找不到图形显示（DISPLAY 未设置或无法连接）；请在桌面会话中运行，"
                   "或用 xvfb-run 启动。\n",
                   stderr);
        return 1;
    }
    QApplication app(argc, argv);
    // A quitting signal closes the main window as its close does, without the question; the
    // exit status is then 128 + the signal's number, as a shell reports a process it ended.
    int quitSignal = 0;
    const QuitSignals quitSignals([&quitSignal](int signal) {
        // Only the first signal to arrive here closes the window; its number is kept and later
        // ones are passed over.
        if (quitSignal != 0)
            return;
        // Set before the window closes, as the closing can itself end the loop through the handler
        // of `unloaded`, with status 0. run() then still finds the signal's number and returns by
        // it.
        quitSignal = signal;
        demo::instance().closewithoutasking(
            QStringLiteral("收到 %1，程序退出").arg(QuitSignals::name(signal)));
        QCoreApplication::exit(128 + signal);
    });
    QApplication::setApplicationName(QStringLiteral("radiodemo"));
    QApplication::setWindowIcon(windowIcon());
    translations::loadqtchinese(app);
    demo &main = demo::instance();
    // Started before the window is shown, so a log that cannot be opened ends the run with a
    // message and no window.
    if (!options.logPath.isEmpty()) {
        if (const auto error = main.sessionlog.start(options.logPath)) {
            tell(stderr, QStringLiteral("radiodemo: ") + *error);
            return 2;
        }
    }
    // Set before the window appears, so the choice is in place by the time a port can be opened
    // from it.
    for (const int16_t port : options.reopenPorts)
        main.portreturn.setReopens(port, true);
    // Connected before the window is shown, so that an unload during the showing is not missed.
    endWithMainWindow();
    showMainWindow(configProblems);
    // Optional; called with the window shown but the main event loop not yet running.
    if (started)
        started();
    const int status = QApplication::exec();
    // The signal's number wins over the loop's own status: SIGTERM, 15, gives 143 and SIGINT, 2,
    // gives 130.
    return quitSignal != 0 ? 128 + quitSignal : status;
}

} // namespace startup
