/*
 * Registers two factories under the kind "sim": one builds a module with its default peer, the
 * other builds one on an AirLink from an option text. The option checker and the factory each
 * parse the text themselves, so neither relies on the other having run.
 */
#include "sim/simulatedports.h"

#include "serial/portregistry.h"
#include "serial/shownportname.h"
#include "sim/airlink.h"
#include "sim/airoptions.h"
#include "sim/simulatedmodule.h"

#include <cstdio>
#include <memory>

void registerSimulatedPorts(PortRegistry &registry) {
    registry.registerKind(QStringLiteral("sim"),
                          [] { return std::make_unique<SimulatedModule>(); });
    registry.registerKindWithOptions(
        QStringLiteral("sim"),
        [](const QString &options) {
            const auto read = readAirOptions(options);
            const QString *problem = std::get_if<QString>(&read);
            // An empty result means that the options could be read.
            return problem ? *problem : QString();
        },
        [](const QString &options) -> std::unique_ptr<PortBackend> {
            const auto read = readAirOptions(options);
            const AirOptions *air = std::get_if<AirOptions>(&read);
            if (!air)
                return nullptr;
            // The module's name keeps the option text unchanged; only the status text below is
            // reworked for display.
            auto module = std::make_unique<SimulatedModule>(std::make_unique<AirLink>(*air),
                                                            QStringLiteral("sim:") + options);
            module->setStatusName(airStatusText(shownportname(QStringLiteral("sim:") + options)));
            // On standard error too, for scripts that run the tool.
            QObject::connect(module.get(), &PortBackend::notice, [](const QString &text) {
                std::fprintf(stderr, "radiodemo: %s\n", text.toLocal8Bit().constData());
            });
            return module;
        });
}
