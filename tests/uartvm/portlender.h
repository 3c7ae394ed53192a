#pragma once

// The guest's side of the port agent's rows, whose tool and broker are on the host: once the
// host's test names its broker (10.0.2.2:PORT in JOB/broker), runs radiodemo-agent on each port
// under test as agent "vm-PORT", as the unprivileged user the systemd unit would (in dialout),
// each agent's log in JOB/agents/. The host asks by lines in JOB/agents.in: "unbind PORT" and
// "bind PORT" unbind and bind the port's driver (as an adapter is unplugged and plugged in), each
// answered in JOB/agents.out ("unbind PORT ok" or "... failed"); "done" stops the agents (SIGTERM)
// and ends it. Its exit code is 0 when each agent ran until then and exited 0.
// Run as `radiodemo_uartvm_guest --lend JOB`.
int lendPorts(const char *job);
