/*
 * Builds a QFont from Chinese families that Qt tries in order, with a serif hint to steer the
 * fallback when none of them is installed.
 */
#include "toolkit/fonts.h"

#include <QStringList>

namespace fonts {

QFont songti(qreal pointSize) {
    QFont font;
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("NSimSun"),
                      QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("AR PL UMing CN"), QStringLiteral("WenQuanYi Zen Hei")});
    font.setStyleHint(QFont::Serif);
    font.setPointSizeF(pointSize);
    return font;
}

} // namespace fonts
