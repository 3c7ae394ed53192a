#pragma once

#include <QFont>
#include <QRect>
#include <optional>

class Form;
class QEvent;
class QObject;
class QWidget;

// Where a control stands and how it looks, as a window's layout table gives it.
struct ControlPlace {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int tabIndex = -1;                 // -1: takes no focus
    std::optional<qreal> songtiPoints; // "宋体" at this size; none: the window's default font
    bool laidOut = false;              // placed by the window's layout, not by the rectangle

    // A control that the window's layout places, at its own size, in its place in the tab order.
    static ControlPlace inLayout(int tabIndex) {
        ControlPlace place;
        place.tabIndex = tabIndex;
        place.laidOut = true;
        return place;
    }
};

// One control of a window. The handle lives as long as the window's one instance; the widget
// behind it exists only while the window's content is loaded. Touching a property of a control
// whose window is not loaded loads the window first, hidden.
class Control {
public:
    Control(Form &form, const ControlPlace &place);
    virtual ~Control();
    Control(const Control &) = delete;
    Control &operator=(const Control &) = delete;

    const ControlPlace &place() const { return m_place; }
    Form &form() const { return m_form; }
    QWidget *widget() const { return m_widget; }
    // "宋体" at the size the layout table gives; none where the control keeps the window's font.
    std::optional<QFont> designFont() const;

    // The window that holds the control makes and drops its widget as it loads and unloads.
    void create(QWidget *parent);
    void destroy();
    // Model state the widget has not shown yet goes to it now.
    virtual void flushToWidget() {}
    // Key, input method, mouse and drop events of the control's widget; true eats the event.
    virtual bool filterEvent(QObject *watched, QEvent *event) {
        (void)watched;
        (void)event;
        return false;
    }
    // Enter while the control has the focus is its own, not the window's default action.
    virtual bool takesEnter() const { return false; }

protected:
    // Loads the window if needed; afterwards widget() is set.
    void ensureLoaded() const;
    // The widget, of the kind createWidget made, once the window is loaded.
    template <class W> W *loadedWidget() const {
        ensureLoaded();
        return static_cast<W *>(widget());
    }
    virtual QWidget *createWidget(QWidget *parent) = 0;
    // The widget is about to go; drop what refers to it.
    virtual void widgetDestroyed() {}

private:
    Form &m_form;
    ControlPlace m_place;
    QWidget *m_widget = nullptr;
};
