// A second tool holding a remote port, for tests that kill it: opens the port of the address
// given as the first argument ("NAME@HOST:PORT") at 1200 baud, prints "opened" or
// "refused TEXT", and keeps it open until it is ended.

#include "remote/remoteaddress.h"
#include "remote/remoteport.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: radiodemo_remoteholder NAME@HOST:PORT\n", stderr);
        return 2;
    }
    const auto address = readRemoteAddress(QString::fromLocal8Bit(argv[1]));
    if (const QString *problem = std::get_if<QString>(&address)) {
        std::fprintf(stderr, "%s\n", qPrintable(*problem));
        return 2;
    }
    RemotePort port(std::get<RemoteAddress>(address));
    LineSettings settings;
    settings.baud = 1200;
    if (const std::optional<CommError> error = port.open(settings)) {
        std::printf("refused %s\n", qPrintable(error->description));
        return 1;
    }
    std::puts("opened");
    std::fflush(stdout);
    QObject::connect(&port, &PortBackend::lost, &app, [] { QCoreApplication::exit(3); });
    return QCoreApplication::exec();
}
