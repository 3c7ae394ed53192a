// Opens a path as the tool opens a serial device and prints the outcome: "0" when it opened,
// otherwise the error number and its description on two lines. Tests run it as another user.
#include "serial/deviceport.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    DevicePort port(QString::fromLocal8Bit(argv[1]));
    const std::optional<CommError> error = port.open(LineSettings{});
    if (!error) {
        std::puts("0");
        return 0;
    }
    std::printf("%d\n%s\n", error->number, error->description.toUtf8().constData());
    return 0;
}
