#pragma once

class PortRegistry;

// "remote:NAME@HOST[:PORT]?options": a device behind a port agent, through an MQTT broker.
void registerRemotePorts(PortRegistry &registry);
