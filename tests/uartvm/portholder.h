#pragma once

// Holds a serial port as other serial programs do, in one of their ways: flock() on the device
// (picocom, tio), a UUCP lock file LCK..NAME with the holder's pid (minicom), or TIOCEXCL
// (screen). Prints "held" once it holds the port, then every byte it reads, in hex, one a line,
// until it is terminated. Run as `radiodemo_uartvm_guest --hold KIND DEVICE BAUD`.
int holdPort(const char *kind, const char *device, int baud);
