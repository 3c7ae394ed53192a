#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class Control;
class QEventLoop;
class QWidget;

// One window of the tool. Each window class has one instance for the whole process; its content
// (the window and its controls) is loaded on show, or on a write into one of its controls, and
// unloaded on close, so every load starts again from the controls' initial values.
class Form : public QObject {
    Q_OBJECT

public:
    enum ShowMode { Modeless = 0, Modal = 1 };

    Form(QString caption, int clientWidthTwips, int clientHeightTwips);
    ~Form() override;

    bool isLoaded() const { return m_window != nullptr; }
    bool isVisible() const;
    QWidget *window() const { return m_window; }
    const QString &caption() const { return m_caption; }

    // Loads the content without showing it and runs Form_Load; nothing if already loaded.
    void Load();
    // Loads if needed and shows; a modal show returns once the window has been unloaded.
    void Show(ShowMode mode = Modeless);
    // Runs Form_QueryUnload, then discards the content. Returns false if the closing was cancelled.
    bool Unload();

    // What Enter (outside a control that takes Enter itself) and Esc do in this window; a
    // button makes itself the window's default or cancel button through these. Empty: nothing.
    void setDefaultAction(std::function<void()> action) { m_defaultAction = std::move(action); }
    void setCancelAction(std::function<void()> action) { m_cancelAction = std::move(action); }

    // A window with an owner is a dialog of it: kept over it by the window manager, with no
    // minimise or maximise button. Without one it is a window of its own.
    void setOwner(Form *owner) { m_owner = owner; }

    // Every control signs on when it is made and off when it goes.
    void addControl(Control *control);
    void removeControl(Control *control);

    // Every loaded form, for the tests and for the end of the process.
    static void unloadAll();
    // Takes a window's one instance; it is deleted while the application object goes, before
    // the toolkit it draws with.
    template <class F> static F *adopt(F *form) {
        adoptForm(form);
        return form;
    }

signals:
    void loaded();
    void unloaded();

protected:
    virtual void Form_Load() {}
    virtual void Form_QueryUnload(int16_t &cancel) { (void)cancel; }
    // A window loaded by a write is shown for the first time; its Form_Load ran at that write.
    virtual void shownAfterHiddenLoad() {}

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static void adoptForm(Form *form);
    void applyTabOrder();
    void showOverOwner();
    Control *controlOf(QObject *watched) const;
    void watch(QWidget *widget);

    QString m_caption;
    int m_clientWidthTwips;
    int m_clientHeightTwips;
    std::vector<Control *> m_controls;
    QWidget *m_window = nullptr;
    bool m_shownSinceLoad = false;
    bool m_unloading = false;
    QEventLoop *m_modalLoop = nullptr;
    Form *m_owner = nullptr;
    std::function<void()> m_defaultAction;
    std::function<void()> m_cancelAction;
};
