#include "toolkit/cachedscrollbar.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QtTest>
#include <memory>

namespace {

struct BarState {
    int maximum = 0;
    int pageStep = 10;
    int value = 0;
};

// A plain bar and a cached one side by side on one window, over the window's colour as the
// receive area's bar lies, in the same state.
// A plain bar that tells where the style puts its handle.
class PlainBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;
    QPoint handleCentre() const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return style()
            ->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this)
            .center();
    }
};

struct TwoBars {
    QWidget window;
    PlainBar *plain = new PlainBar(Qt::Vertical, &window);
    CachedScrollBar *cached = new CachedScrollBar(Qt::Vertical, &window);

    TwoBars() {
        window.setAutoFillBackground(true);
        window.resize(80, 320);
        plain->setGeometry(10, 10, 17, 300);
        cached->setGeometry(50, 10, 17, 300);
        window.show();
    }
    void set(const BarState &state) {
        for (QScrollBar *bar : std::initializer_list<QScrollBar *>{plain, cached}) {
            bar->setRange(0, state.maximum);
            bar->setPageStep(state.pageStep);
            bar->setValue(state.value);
        }
    }
    QImage shown(QScrollBar *bar) {
        QCoreApplication::processEvents();
        return window.grab(bar->geometry()).toImage();
    }
    bool same() { return shown(plain) == shown(cached); }
};

} // namespace

// The bar shows exactly what the style draws for a plain one, in every state it passes through,
// including states it drew before and states it drew so long ago that the drawing was let go.
class TestCachedScrollBar : public QObject {
    Q_OBJECT

private slots:
    void showsWhatAPlainBarShows() {
        TwoBars bars;
        QVERIFY(QTest::qWaitForWindowExposed(&bars.window));
        // As the receive area passes through them while it grows and is cut: the end in view,
        // a range that goes up and down; then scrolled up, at the top, no range at all.
        QList<BarState> states;
        for (int lines : {70, 74, 78, 71, 74, 70, 78})
            states << BarState{lines - 11, 11, lines - 11};
        states << BarState{67, 11, 30} << BarState{67, 11, 0} << BarState{0, 11, 0};
        // Then more handles of other lengths than are kept, and the first state again.
        for (int i = 0; i < CachedScrollBar::kKept + 4; ++i)
            states << BarState{100, 20 + 5 * i, 100};
        states << states.first();
        QImage before = bars.shown(bars.cached);
        for (const BarState &state : states) {
            bars.set(state);
            QVERIFY(bars.same());
        }
        QVERIFY(bars.shown(bars.cached) != before);
        // A drawing is made once for each look (4 lengths at the end, 3 other states, one for
        // each other length), and once more for the first, which was let go meanwhile.
        QCOMPARE(bars.cached->drawingsMade(), quint64(4 + 3 + CachedScrollBar::kKept + 4 + 1));
    }

    void showsAPressedHandleAndAnotherPalette() {
        TwoBars bars;
        QVERIFY(QTest::qWaitForWindowExposed(&bars.window));
        bars.set({50, 11, 50});
        QVERIFY(bars.same());
        const QImage released = bars.shown(bars.cached);
        // Press the handle, as a user does to drag it.
        const QPoint handle = bars.plain->handleCentre();
        QTest::mousePress(bars.plain, Qt::LeftButton, {}, handle);
        QTest::mousePress(bars.cached, Qt::LeftButton, {}, handle);
        QVERIFY(bars.cached->isSliderDown());
        QVERIFY(bars.same());
        QTest::mouseRelease(bars.plain, Qt::LeftButton, {}, handle);
        QTest::mouseRelease(bars.cached, Qt::LeftButton, {}, handle);
        QVERIFY(bars.same());
        QCOMPARE(bars.shown(bars.cached), released);
        // Another palette draws anew.
        QPalette red = bars.window.palette();
        red.setColor(QPalette::Button, Qt::red);
        bars.window.setPalette(red);
        QVERIFY(bars.same());
        QVERIFY(bars.shown(bars.cached) != released);
    }
};

QTEST_MAIN(TestCachedScrollBar)
#include "tst_cachedscrollbar.moc"
