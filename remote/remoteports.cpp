/*
 * Adds the remote kind to the port registry through two callbacks that read the options alike: one
 * returns the problem as text, empty when the address reads well, the other a new port, or null
 * when it does not.
 */
#include "remote/remoteports.h"

#include "remote/remoteaddress.h"
#include "remote/remoteport.h"
#include "serial/portregistry.h"

#include <memory>

void registerRemotePorts(PortRegistry &registry) {
    registry.registerKindWithOptions(
        QStringLiteral("remote"),
        [](const QString &options) {
            const auto read = readRemoteAddress(options);
            const QString *problem = std::get_if<QString>(&read);
            return problem ? *problem : QString();
        },
        [](const QString &options) -> std::unique_ptr<PortBackend> {
            const auto read = readRemoteAddress(options);
            const RemoteAddress *address = std::get_if<RemoteAddress>(&read);
            if (!address)
                return nullptr;
            return std::make_unique<RemotePort>(*address);
        },
        QStringLiteral("远程串口（经 MQTT 服务器上的代理程序）"));
}
