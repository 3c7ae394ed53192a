#pragma once

#include <QString>
#include <vector>

// Where a model text stands in everything a box has been given, for display-only line breaks
// that must not move when the text's head is cut away.
struct DisplayLayout {
    int width = 0;        // a display-only break every `width` characters of a line; 0: none
    qint64 origin = 0;    // the place of the model text's first character
    qint64 lineStart = 0; // the place where the line that holds the first character began

    bool operator==(const DisplayLayout &) const = default;
    // The layout after the first `count` characters of `model` were cut away.
    DisplayLayout afterHeadCut(const QString &model, qsizetype count) const;
};

// How a text box shows its model text: a CR LF pair, and a lone CR or LF, as one line break;
// with a width, a long line broken every `width` characters from where it began, so that the
// widget lays out short paragraphs and only the new ones. Positions map both ways.
class TextDisplay {
public:
    TextDisplay(const QString &model, const DisplayLayout &layout);

    const QString &text() const { return m_text; }
    int modelLength() const { return m_modelLength; }
    // Where the model position's character shows (behind a display-only break before it).
    int toDisplay(int modelPosition) const;
    // The model position of the character shown at the display position.
    int toModel(int displayPosition) const;

private:
    QString m_text;
    int m_modelLength = 0;
    // Where the display differs from the model, as model positions in ascending order: a CR
    // that shows, with the LF behind it, as one break; a character behind a display-only break.
    // A box of a megabyte keeps a few entries per line instead of one per character.
    std::vector<int> m_pairedCrs;
    std::vector<int> m_breaksBefore;
};
