#pragma once

#include <QString>
#include <QStringView>
#include <vector>

// How a box the user types into shows its model text: a CR LF pair, and a lone CR or LF, as one
// line break; a line longer than `width` characters broken for display into paragraphs of at most
// `width` characters, so that a key costs the layout of one short paragraph however long the
// line. A text given whole, and a line written at its end, break every `width` characters from
// where the line began (as TextDisplay does); an edit inside a long line splits again only the
// paragraphs it touched, evenly, none shorter than half the width unless it ends its line. Kept up
// to date edit by edit; positions map both ways.
class EntryDisplay {
public:
    // A piece of display text with where its line breaks stand, offsets into the piece.
    struct Piece {
        QString text;
        std::vector<int> soft;  // display-only breaks
        std::vector<int> pairs; // breaks that stand for a CR LF pair
    };
    // What showing a model range takes: display [displayFrom, displayTo) becomes `piece`.
    struct Region {
        int displayFrom = 0;
        int displayTo = 0;
        Piece piece;
    };

    explicit EntryDisplay(int width = 0) : m_width(width) {}

    int width() const { return m_width; }
    // Shows `model` anew; returns the whole display text.
    QString reset(const QString &model);
    int toModel(int displayPosition) const;
    // Where the model position shows: behind a display-only break that comes before it.
    int toDisplay(int modelPosition) const;
    bool isSoftBreak(int displayPosition) const;
    bool hasSoftBreaks() const { return !m_soft.empty(); }
    int length() const { return m_length; }
    // The display text of display range [from, to), rebuilt from the model it shows.
    QString shown(const QString &model, int from, int to) const;
    // The display range [from, from + removed) was replaced by `piece`.
    void replace(int from, int removed, const Piece &piece);
    // How the paragraphs that hold model range [from, to) of `model` show, `model` being the text
    // after an edit there: from the start of the paragraph that holds `from` to the end of the one
    // that holds `to` (with a paragraph too short to stand alone), or to its line's end, the line
    // break included.
    Region settle(const QString &model, int from, int to) const;

    // The display text of a model piece that starts a paragraph: every `width` characters from
    // the start of each line, or, with `evenTail`, the piece's last line, which does not end
    // there, in parts as even as `width` allows.
    static Piece render(QStringView model, int width, bool evenTail = false);

private:
    int softBefore(int displayPosition) const;
    int pairsBefore(int displayPosition) const;
    // The model position of the last display-only break at or before it, or -1.
    int softAtOrBefore(int modelPosition) const;
    // The model position of the first display-only break after it, or -1.
    int softAfter(int modelPosition) const;

    int m_width;
    int m_length = 0;         // of the display text
    std::vector<int> m_soft;  // display positions of display-only breaks
    std::vector<int> m_pairs; // display positions of breaks that stand for CR LF
};
