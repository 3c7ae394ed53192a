#pragma once

#include <QFont>

namespace fonts {

// "宋体" in the GB2312 character set: SimSun where it is installed, otherwise whatever CJK face
// fontconfig offers for Simplified Chinese.
QFont songti(qreal pointSize);

} // namespace fonts
