#include "toolkit/statuslabel.h"

#include <QLabel>
#include <QResizeEvent>

namespace {

class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // A text that did not change is not measured again, nor set.
    void setFullText(const QString &text) {
        if (text == m_full && m_elided)
            return;
        m_full = text;
        setToolTip(m_full);
        setAccessibleDescription(m_full);
        elide();
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QLabel::resizeEvent(event);
        elide();
    }
    void changeEvent(QEvent *event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            elide();
    }

private:
    void elide() {
        const QFontMetrics metrics = fontMetrics();
        const QString shown = StatusLabel::fitted(m_full, width(), [&metrics](const QString &text) {
            return metrics.horizontalAdvance(text);
        });
        if (shown != text())
            setText(shown);
        m_elided = true;
    }
    QString m_full;
    bool m_elided = false;
};

} // namespace

QString StatusLabel::fitted(const QString &text, int width,
                            const std::function<int(const QString &)> &advance) {
    if (advance(text) <= width)
        return text;
    const qsizetype end = text.indexOf(kSeparator);
    const QString rest = end < 0 ? QString() : text.mid(end);
    const QString first = text.left(end < 0 ? text.size() : end);
    // "COM2 → /dev/…": the port's name stays, its device gives way in its middle, down to its
    // last "…" (the whole line is the tooltip).
    const qsizetype arrow = first.indexOf(kArrow);
    const qsizetype from = arrow < 0 ? 0 : arrow + kArrow.size();
    const QString head = first.left(from);
    const QString device = first.mid(from);
    for (qsizetype keep = device.size() - 1; keep >= 0; --keep) {
        const qsizetype start = (keep + 1) / 2;
        QString shortened =
            head + device.left(start) + QStringLiteral("…") + device.right(keep - start) + rest;
        if (advance(shortened) <= width)
            return shortened;
    }
    // Not even so: the end goes, as a label cuts any text.
    QString cut = text;
    while (!cut.isEmpty() && advance(cut + QStringLiteral("…")) > width)
        cut.chop(1);
    return cut + QStringLiteral("…");
}

StatusLabel::StatusLabel(Form &form, const ControlPlace &place) : Control(form, place) {}

QWidget *StatusLabel::createWidget(QWidget *parent) {
    auto *label = new ElidedLabel(parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setTextFormat(Qt::PlainText);
    label->setFocusPolicy(Qt::NoFocus);
    label->setFullText(m_text);
    return label;
}

void StatusLabel::setText(const QString &text) {
    m_text = text;
    // Without a widget the text is only stored, and createWidget shows it later.
    if (auto *label = static_cast<ElidedLabel *>(widget()))
        label->setFullText(text);
}

QString StatusLabel::shownText() const {
    const auto *label = static_cast<const QLabel *>(widget());
    return label ? label->text() : QString();
}
