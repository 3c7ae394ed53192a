#pragma once

class QCoreApplication;

namespace translations {

// Qt's own texts (the standard edit menu, the file dialog, message box buttons) in Simplified
// Chinese like the rest of the window, whatever the locale. False when Qt's Chinese translation
// is not installed; the texts then stay in English.
bool loadqtchinese(QCoreApplication &app);

} // namespace translations
