#pragma once

class PortRegistry;

// The simulated ports a mapping can name: "sim", a module with a peer that sends payload back,
// and "sim:AIR?options", a module on the channel AIR shared with other tools on this machine.
// What the channel modules have to tell the user comes as the port's notices, and goes to the
// standard error stream as well.
void registerSimulatedPorts(PortRegistry &registry);
