#pragma once

#include <cstdint>
#include <memory>

class PortBackend;
class PortRegistry;

// Puts a backend of the caller's behind port number `port` of `registry`, as a kind of port named
// after the backend that the number is mapped to, and makes it the port's backend at once.
// Returns the backend, which the registry owns.
PortBackend &installBackend(PortRegistry &registry, int16_t port,
                            std::unique_ptr<PortBackend> backend);
