#pragma once

#include <QIcon>

// The pictures of the format toggles: a hand pointing right, towards the send area, and one
// pointing left, towards the receive area; 32 × 32 and 16 × 16, in a few flat colours.
namespace handicons {

QIcon pointingRight();
QIcon pointingLeft();

} // namespace handicons
