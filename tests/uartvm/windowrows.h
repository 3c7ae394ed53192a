#pragma once

#include "support/msgboxes.h"

#include <QString>

// Rows through the main window that run in the guest, the window on the guest's device, and on
// the host, the window on the device of the guest's port agent: each starts with the window
// open on `port` (as the far end names it), its opening's box among `boxes`.

// A query clicked while a 200-byte payload goes out waits behind it, goes out with DTR raised
// after the payload's last byte, and the far end's reply, marked by DSR, fills its field.
void payloadThenQueryRow(const QString &port, const MessageBoxes &boxes);

// A module that drops DSR after `dsrBytes` of a reply's eight, payload after it: no payload byte
// ends up in a parameter field, then or with the replies after it, and every payload byte is
// shown.
void replyWhoseDsrFallsEarlyRow(const QString &port, int dsrBytes, const MessageBoxes &boxes);

// The rows of replyWhoseDsrFallsEarlyRow: each port, DSR for 1, 4 and 7 of the reply's bytes.
void dsrFallsEarlyRows();
