/*
 * Passes text through a key handler one character at a time and inserts each result before the
 * next, so the handler sees the box as it then stands.
 */
#include "toolkit/typedpaste.h"

#include "toolkit/codepage.h"
#include "toolkit/textcontrol.h"

void typetext(const QString &text, TextControl &box,
              const std::function<void(int16_t &KeyAscii)> &keyPress) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t ch = text[i].unicode();
        // A line break is one Enter, whether it comes as CR LF, CR or LF.
        if (ch == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        if (ch == u'\n')
            ch = u'\r';
        if (text[i].isHighSurrogate() && i + 1 < text.size())
            ch = QChar::surrogateToUcs4(text[i], text[i + 1]), ++i;
        const int16_t typed = ch == u'\r' ? int16_t(13) : codepage::keyCode(ch);
        // Kept to detect a change: an unchanged nonzero key inserts the original character without
        // a trip back through the code page, while 0 inserts nothing.
        int16_t key = typed;
        if (keyPress)
            keyPress(key);
        if (key == 13)
            box.setSelText(QStringLiteral("\r\n"));
        else if (key == typed && key != 0)
            box.setSelText(QString::fromUcs4(&ch, 1));
        else if (key >= 32 || key < 0)
            box.setSelText(codepage::fromKeyCode(key));
    }
}
