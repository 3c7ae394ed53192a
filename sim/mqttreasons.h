#pragma once

#include <QString>

// What the MQTT client library and a broker say went wrong, in words for the user: each from the
// code that failed, never a guess.
namespace mqttreasons {

// An MQTT v5 reason code (CONNACK, SUBACK, PUBACK, DISCONNECT; 3.1.1's CONNACK codes 1-5 too).
QString reason(int code);
// A libmosquitto result; `error` is errno as it stood when the call returned MOSQ_ERR_ERRNO.
QString libraryError(int rc, int error);
// The broker's refusal of a connection (a CONNACK's code): a broker tells a wrong password from a
// missing right to connect only in its own log; `userGiven` says whether a user name was sent.
QString refusal(int code, bool userGiven);
// errno of a failed network call.
QString systemError(int error);

} // namespace mqttreasons
