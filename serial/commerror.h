#pragma once

#include <QString>
#include <utility>
#include <variant>

// How serial/ reports a failure, layer by layer:
// - The serial control (MSComm) throws a CommError from a property setter, as the control it
//   stands for raises its errors. The opening routine (opencomport) sets the properties in turn
//   and traps the first that fails, so that the steps after it are not run; nothing else
//   catches, and no other operation of the control fails.
// - Below it the errors are values, so the control, the tests and the simulated module call
//   them without a try: a port backend's open gives the error or nothing (std::optional), the
//   readers of typed values (parseLineSettings, toPortNumber) the value or the error
//   (std::variant). valueOrThrow is where such a value becomes the control's throw.
// - A device that goes away while open is no error of a call: the control says so by its
//   portLost signal.
// - What the port registry cannot read of the command line or the configuration comes back as
//   messages for the user, one a problem, since start-up goes on without it.

// An error the serial control raises: its number and its description for the user.
struct CommError {
    int number = 0;
    QString description;
};

// The value, or its error thrown.
template <class T> T valueOrThrow(std::variant<T, CommError> result) {
    if (auto *error = std::get_if<CommError>(&result))
        throw *error;
    return std::get<T>(std::move(result));
}

namespace commerror {

constexpr int kTypeMismatch = 13;
constexpr int kOverflow = 6;
constexpr int kPermissionDenied = 70;
constexpr int kInvalidPropertyValue = 380;
constexpr int kInvalidPort = 8002;
constexpr int kPortAlreadyOpen = 8005;
constexpr int kCannotSetCommState = 8015;
constexpr int kCannotOpen = 8010;

CommError typeMismatch();
CommError overflow();
CommError invalidPropertyValue();
CommError invalidPort();
CommError portAlreadyOpen();

} // namespace commerror
