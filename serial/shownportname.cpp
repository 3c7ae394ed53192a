/*
 * Splits what follows the first question mark at each ampersand and masks the password items,
 * keeping the order of all.
 */
#include "serial/shownportname.h"

#include <QStringList>

QString shownportname(const QString &target) {
    const qsizetype question = target.indexOf(u'?');
    if (question < 0)
        return target;
    QStringList items = target.mid(question + 1).split(u'&');
    bool hidden = false;
    for (QString &item : items) {
        if (item.startsWith(QLatin1String("password="))) {
            item = QStringLiteral("password=***");
            hidden = true;
        }
    }
    // left(question + 1) keeps the question mark itself.
    return hidden ? target.left(question + 1) + items.join(u'&') : target;
}
