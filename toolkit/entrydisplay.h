#pragma once

#include <QString>
#include <QStringView>
#include <vector>

// How a box the user types into shows its model text: a CR LF pair, and a lone CR or LF, as one
// line break; a line longer than `width` characters broken for display every `width` characters
// from where it began (as TextDisplay does), so that a key costs the layout of one short paragraph
// however long the line. Kept up to date edit by edit; positions map both ways.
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
    // How the lines that hold model range [from, to) of `model` show, `model` being the text
    // after an edit there: from the start of the display line that holds `from` to the end of the
    // line that holds `to`, its line break included.
    Region settle(const QString &model, int from, int to) const;

    // The display text of a model piece that starts a display line.
    static Piece render(QStringView model, int width);

private:
    int softBefore(int displayPosition) const;
    int pairsBefore(int displayPosition) const;

    int m_width;
    int m_length = 0;         // of the display text
    std::vector<int> m_soft;  // display positions of display-only breaks
    std::vector<int> m_pairs; // display positions of breaks that stand for CR LF
};
