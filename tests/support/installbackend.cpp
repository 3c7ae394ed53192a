#include "support/installbackend.h"

#include "serial/portbackend.h"
#include "serial/portregistry.h"

#include <utility>

PortBackend &installBackend(PortRegistry &registry, int16_t port,
                            std::unique_ptr<PortBackend> backend) {
    PortBackend &installed = *backend;
    const QString name = installed.name();
    // The registry keeps a made backend while its name is what the number is mapped to, so the
    // kind hands this one over once and is not asked again.
    auto held = std::make_shared<std::unique_ptr<PortBackend>>(std::move(backend));
    registry.registerKind(name, [held] { return std::move(*held); });
    registry.map(port, name);
    registry.backendFor(port);
    return installed;
}
