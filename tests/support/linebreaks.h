#pragma once

#include <QChar>
#include <QStringView>

// True when `shown` is `expected` with nothing but line breaks put in: what a box may show of
// its text when it breaks long lines for display only.
inline bool onlyBreaksAdded(QStringView shown, QStringView expected) {
    qsizetype j = 0;
    for (const QChar ch : shown) {
        if (j < expected.size() && ch == expected[j])
            ++j;
        else if (ch != u'\n')
            return false;
    }
    return j == expected.size();
}
