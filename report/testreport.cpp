/*
 * Draws a report as an A4 PDF, top to bottom: a layout helper keeps one vertical position that
 * each part moves down, so the order of the calls is the order on the page. The helper measures
 * and draws with the font the painter has at that moment, so the writer sets it before each change
 * of size. A failure comes back as a text for the user, success as nothing.
 */
#include "report/testreport.h"

#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace {

// Lays the report out top to bottom, starting a page where the next part does not fit.
class Pages {
public:
    // The painter must have begun on the writer already: the page's size in dots is taken from it
    // once, here.
    Pages(QPdfWriter &writer, QPainter &painter) : m_writer(writer), m_painter(painter) {
        m_width = painter.viewport().width();
        m_height = painter.viewport().height();
    }
    int width() const { return m_width; }
    void room(int height) {
        // At the top of a page nothing is started anew, so a part higher than a whole page does
        // not leave a blank one before it.
        if (m_y + height > m_height && m_y > 0) {
            m_writer.newPage();
            m_y = 0;
        }
    }
    void line(const QString &text, bool bold = false) {
        QFont font = m_painter.font();
        font.setBold(bold);
        m_painter.setFont(font);
        // Measured against the writer, so that the height is in its dots and not the screen's.
        const int height = QFontMetrics(font, &m_writer).height();
        room(height);
        m_painter.drawText(QRect(0, m_y, m_width, height), Qt::AlignLeft | Qt::AlignVCenter, text);
        m_y += height * 13 / 10;
        // The painter is left with a regular font, as the next part begins from whatever it holds.
        font.setBold(false);
        m_painter.setFont(font);
    }
    // No page check here: a gap that runs past the foot is caught by the next part's room().
    void gap() { m_y += QFontMetrics(m_painter.font(), &m_writer).height() / 2; }
    // An image across the page, at most `mostMm` high.
    void image(const QImage &image, int mostMm) {
        if (image.isNull())
            return;
        // Millimetres to dots, at 25.4 mm an inch: 60 mm at 300 dots an inch gives 708.
        const int most = mostMm * m_writer.resolution() * 10 / 254;
        int height = m_width * image.height() / std::max(image.width(), 1);
        int width = m_width;
        if (height > most) {
            // The width is scaled by the old height, so it has to come before the height is cut:
            // 2100 by 1050 with at most 708 becomes 1416 by 708.
            width = width * most / height;
            height = most;
        }
        room(height);
        m_painter.drawImage(QRect(0, m_y, width, height), image);
        m_y += height;
    }
    // A table, each column as wide as its widest text (narrowed alike where the page is not
    // wide enough), the head in bold.
    void table(const QStringList &columns, const QList<QStringList> &rows) {
        // Measured in bold, since the head and some rows are drawn so.
        QFont bold = m_painter.font();
        bold.setBold(true);
        const QFontMetrics metrics(bold, &m_writer);
        const int gap = metrics.horizontalAdvance(QStringLiteral("  "));
        QList<int> widths;
        int total = 0;
        for (int i = 0; i < columns.size(); ++i) {
            int widest = metrics.horizontalAdvance(columns[i]);
            // A row shorter than the head counts as having empty texts in its last columns.
            for (const QStringList &texts : rows)
                widest = std::max(widest, metrics.horizontalAdvance(texts.value(i)));
            widths << widest + gap;
            total += widest + gap;
        }
        // The table kept on one page where it fits on one.
        room(int(rows.size() + 1) * metrics.height() * 13 / 10);
        QList<int> lefts;
        int left = 0;
        for (int &width : widths) {
            // The total stays the sum before narrowing, so all columns shrink by the same ratio:
            // two of 1500 on a page 2000 wide become 1000 each, starting at 0 and 1000.
            width = total > m_width ? width * m_width / total : width;
            lefts << left;
            left += width;
        }
        const auto row = [&](const QStringList &texts, bool bold) {
            QFont font = m_painter.font();
            font.setBold(bold);
            m_painter.setFont(font);
            const int height = QFontMetrics(font, &m_writer).height();
            // Checked row by row as well, for a table longer than one page; the head is not
            // repeated on the next.
            room(height);
            for (int i = 0; i < texts.size() && i < widths.size(); ++i)
                m_painter.drawText(QRect(lefts[i], m_y, widths[i], height), Qt::AlignLeft,
                                   texts[i]);
            m_y += height * 13 / 10;
            font.setBold(false);
            m_painter.setFont(font);
        };
        row(columns, true);
        // Rows whose last text is 饱和 stand out in bold; an empty row has no last text and stays
        // regular.
        for (const QStringList &texts : rows)
            row(texts, texts.value(texts.size() - 1) == QStringLiteral("饱和"));
    }

private:
    QPdfWriter &m_writer;
    QPainter &m_painter;
    int m_width = 0;
    int m_height = 0;
    // Top of the next part, in dots from the top of the page; it may pass the page's height until
    // the next room().
    int m_y = 0;
};

// "包长,32" reads "包长：32".
QString named(const QString &line) {
    // Only the first comma is replaced: "频率,433000,433000" reads "频率：433000,433000". A line
    // without a comma, or beginning with one, stays as it is.
    QString text = line;
    if (const qsizetype comma = text.indexOf(u','); comma > 0)
        text.replace(comma, 1, QStringLiteral("："));
    return text;
}

} // namespace

// The build must define the macro as a string literal.
QString toolVersion() {
    return QStringLiteral(RADIODEMO_VERSION);
}

std::optional<QString> writeTestReport(const QString &path, const TestReport &report,
                                       const QFont &font) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    writer.setResolution(300);
    writer.setTitle(QStringLiteral("链路测试报告"));
    writer.setCreator(QStringLiteral("radiodemo %1").arg(toolVersion()));
    QPainter painter;
    if (!painter.begin(&writer))
        return QStringLiteral("无法写入 %1").arg(path);
    QFont text = font;
    text.setPointSizeF(9);
    // Shaping puts glyphs in place of digits after Latin letters that the PDF's text map does
    // not hold: a reader (pdftotext, a search, a copy) would lose them.
    text.setStyleStrategy(QFont::PreferNoShaping);
    painter.setFont(text);
    Pages pages(writer, painter);
    QFont title = text;
    title.setPointSizeF(14);
    // line() takes its size from the painter, so the title's font goes on it first and the text
    // font is put back after.
    painter.setFont(title);
    pages.line(QStringLiteral("链路测试报告"), true);
    painter.setFont(text);
    pages.line(QStringLiteral("日期：%1").arg(report.date));
    pages.line(QStringLiteral("程序版本：radiodemo %1").arg(toolVersion()));
    pages.gap();
    pages.line(QStringLiteral("串口与线路"), true);
    for (const QString &line : report.port)
        pages.line(named(line));
    pages.gap();
    pages.line(QStringLiteral("模块"), true);
    for (const QString &line : report.module)
        pages.line(named(line));
    pages.gap();
    pages.line(QStringLiteral("测试设置"), true);
    for (const QString &line : report.settings)
        pages.line(named(line));
    pages.gap();
    pages.line(QStringLiteral("结果"), true);
    for (const QString &line : report.figures)
        pages.line(line);
    pages.gap();
    pages.image(report.plot, 60);
    // Without sweep rows the whole section is left out, its heading and plot included.
    if (!report.sweepRows.isEmpty()) {
        pages.gap();
        pages.line(QStringLiteral("扫描"), true);
        pages.table(report.sweepColumns, report.sweepRows);
        pages.gap();
        pages.image(report.sweepPlot, 120);
    }
    pages.gap();
    pages.line(QStringLiteral("CSV 文件：%1")
                   .arg(report.csvFile.isEmpty() ? QStringLiteral("未导出") : report.csvFile));
    // Ending the painter completes the PDF, so the file is looked for only after it.
    if (!painter.end())
        return QStringLiteral("无法写入 %1").arg(path);
    if (!QFile::exists(path))
        return QStringLiteral("无法写入 %1").arg(path);
    return std::nullopt;
}
