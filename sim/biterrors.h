#pragma once

#include <QByteArray>
#include <QRandomGenerator>

// Bit errors as a burst crosses the air: each bit flipped with probability `rate`, on its own.
// A burst of L bits then comes damaged with probability 1 − (1 − rate)^L. Returns the bits
// flipped. The gap from one flipped bit to the next is drawn (geometric), not each bit: a long
// burst at a low rate costs a draw or two.
int flipBits(QByteArray &bytes, double rate, QRandomGenerator &draw);
