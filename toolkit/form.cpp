/*
 * Runs a window's life from load to unload. Load builds a fixed-size QWidget and has the signed-on
 * controls create their widgets in it; Show brings it up, in a nested event loop when modal;
 * Unload destroys the widgets and ends that loop. A null m_window means not loaded, and the
 * methods test it to tell whether there is work to do. While loaded, the event filter sees input
 * before the widgets do, handles close, Enter and Esc itself and offers the rest to the control
 * concerned.
 */
#include "toolkit/form.h"

#include "toolkit/control.h"
#include "toolkit/enterkey.h"
#include "toolkit/twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <ranges>
#include <utility>

namespace {

// Function-local, so the list exists by the time the first Form constructor adds itself, even for
// a static object.
std::vector<Form *> &allForms() {
    static std::vector<Form *> forms;
    return forms;
}

} // namespace

Form::Form(QString caption, int clientWidthTwips, int clientHeightTwips)
    : m_caption(std::move(caption)), m_clientWidthTwips(clientWidthTwips),
      m_clientHeightTwips(clientHeightTwips) {
    allForms().push_back(this);
}

// A window still loaded here goes without Form_QueryUnload or the unloaded signal.
Form::~Form() {
    auto &forms = allForms();
    forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
    // The controls, members of the derived window, are gone already and have signed off.
    delete m_window;
}

bool Form::isVisible() const {
    return m_window && m_window->isVisible();
}

void Form::addControl(Control *control) {
    m_controls.push_back(control);
}

void Form::removeControl(Control *control) {
    m_controls.erase(std::remove(m_controls.begin(), m_controls.end(), control), m_controls.end());
}

void Form::Load() {
    if (m_window)
        return;
    // A dialog's frame has a title and a close box only; the fixed size leaves nothing to resize.
    const Qt::WindowFlags flags = m_owner ? Qt::Dialog | Qt::CustomizeWindowHint |
                                                Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                                Qt::MSWindowsFixedSizeDialogHint
                                          : Qt::Window | Qt::MSWindowsFixedSizeDialogHint;
    // Set before the controls are created and Form_Load runs, so a nested Load returns at once.
    m_window = new QWidget(nullptr, flags);
    m_window->setWindowTitle(m_caption);
    const qreal dpi = twips::screenDpi();
    m_window->setFixedSize(twips::toPixels(m_clientWidthTwips, dpi),
                           twips::toPixels(m_clientHeightTwips, dpi));
    m_window->installEventFilter(this);
    m_shownSinceLoad = false;
    for (Control *control : m_controls) {
        control->create(m_window);
        watch(control->widget());
    }
    applyTabOrder();
    emit loaded();
    Form_Load();
}

// Child widgets, such as a combo box's line edit, receive events of their own, so the filter has
// to sit on each. Only children that exist at this moment are covered, which is why the control is
// created first.
void Form::watch(QWidget *widget) {
    widget->installEventFilter(this);
    for (QWidget *child : widget->findChildren<QWidget *>())
        child->installEventFilter(this);
}

void Form::applyTabOrder() {
    std::vector<Control *> order;
    for (Control *control : m_controls)
        if (control->place().tabIndex >= 0 && control->widget()->focusPolicy() != Qt::NoFocus)
            order.push_back(control);
    // Tab indexes 2, 0, 1 give the chain 0 to 1 to 2 with the focus on 0. Stable, so controls with
    // equal indexes keep the order in which they signed on.
    std::stable_sort(order.begin(), order.end(), [](const Control *a, const Control *b) {
        return a->place().tabIndex < b->place().tabIndex;
    });
    for (size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1]->widget(), order[i]->widget());
    if (!order.empty())
        order.front()->widget()->setFocus(Qt::OtherFocusReason);
}

void Form::Show(ShowMode mode) {
    const bool wasLoaded = isLoaded();
    Load();
    if (wasLoaded && !m_shownSinceLoad)
        shownAfterHiddenLoad();
    // Form_Load or shownAfterHiddenLoad may have unloaded the window again.
    if (!m_window)
        return;
    m_shownSinceLoad = true;
    for (Control *control : m_controls)
        control->flushToWidget();
    if (mode == Modal)
        m_window->setWindowModality(Qt::ApplicationModal);
    showOverOwner();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // A second modal Show while the first still waits only raises the window; the loop belongs to
    // the first call.
    if (mode != Modal || m_modalLoop)
        return;
    QEventLoop loop;
    m_modalLoop = &loop;
    // Blocks here until Unload quits the loop, so the caller goes on with the window already
    // discarded.
    loop.exec(QEventLoop::DialogExec);
    m_modalLoop = nullptr;
}

void Form::showOverOwner() {
    // Transient for the owner through the native windows, not as a child widget: the owner's
    // unloading must not take this window's widgets with it.
    QWidget *owner = m_owner ? m_owner->window() : nullptr;
    if (!owner || !owner->isVisible())
        return;
    // winId forces the native windows into being; before that windowHandle may return null.
    m_window->winId();
    owner->winId();
    m_window->windowHandle()->setTransientParent(owner->windowHandle());
}

bool Form::Unload() {
    // Not loaded counts as success, and so does a nested call made while the controls are being
    // destroyed.
    if (!m_window || m_unloading)
        return true;
    int16_t cancel = 0;
    Form_QueryUnload(cancel);
    if (cancel != 0)
        return false;
    m_unloading = true;
    QWidget *window = m_window;
    // The filter goes first, so that hiding and deleting the window send nothing back through it.
    window->removeEventFilter(this);
    window->hide();
    for (Control *control : m_controls)
        control->destroy();
    m_window = nullptr;
    // The unload may come from a handler of one of the window's own widgets.
    window->deleteLater();
    m_unloading = false;
    // Quitting only marks the loop to end: unloaded is emitted before the waiting Show returns.
    if (m_modalLoop)
        m_modalLoop->quit();
    emit unloaded();
    return true;
}

void Form::adoptForm(Form *form) {
    static std::vector<Form *> adopted;
    // The list is empty at the first adoption and then stays filled until the routine drains it,
    // so the routine is registered once.
    if (adopted.empty())
        qAddPostRoutine([] {
            // Last made, first gone: a window may refer to those made before it.
            while (!adopted.empty()) {
                delete adopted.back();
                adopted.pop_back();
            }
        });
    adopted.push_back(form);
}

void Form::unloadAll() {
    // Works on a copy, since handlers run by Unload may make new forms and so change the list. A
    // form whose Form_QueryUnload cancels stays loaded.
    const std::vector<Form *> forms = allForms();
    for (Form *form : forms)
        form->Unload();
}

Control *Form::controlOf(QObject *watched) const {
    for (Control *control : m_controls) {
        QWidget *widget = control->widget();
        if (!widget)
            continue;
        if (watched == widget)
            return control;
        // Walks up the parents, so an event on an inner child still finds the control that owns
        // it.
        for (QObject *o = watched; o; o = o->parent())
            if (o == widget)
                return control;
    }
    return nullptr;
}

bool Form::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_window && event->type() == QEvent::Close) {
        // Ignored so that Qt does not close the window itself: Unload decides, and a cancelled
        // unload leaves it open.
        event->ignore();
        Unload();
        return true;
    }
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
    case QEvent::Drop:
        break;
    default:
        return false;
    }
    Control *control = controlOf(watched);
    if (!control)
        return false;
    if (event->type() == QEvent::KeyPress) {
        // A key reaches the focus widget first; a combo box passes it on to its line edit.
        if (watched != control->widget() && watched != QApplication::focusWidget())
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // The default action comes before the control's own filter, and returning true keeps the
        // key from the widget. Without a default action, Enter goes on to the control like other
        // keys.
        if (isEnterKey(key) && !control->takesEnter() && m_defaultAction) {
            m_defaultAction();
            return true;
        }
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && m_cancelAction) {
            m_cancelAction();
            return true;
        }
    }
    return control->filterEvent(watched, event);
}
