#pragma once

// Answers the dialog on top as a player does (app tests only): a click on one
// of its buttons at that button's place in the window, or Enter or Escape on
// the keyboard. Keys go through the window system to the window that has the
// keyboard focus, so a window that a modal dialog blocks gets nothing, as on
// a desktop; clicks go through `clickOn`, which the same blocking stops.
//
//     QVERIFY(answerDialog(dialog, DialogAnswer::Click, QStringLiteral("Remove")));
//     QVERIFY(answerDialog(dialog, DialogAnswer::Escape));

#include "click_at.h"
#include "platform/dialog_presenter.h"
#include "widgets/route_dialog.h"
#include "widgets/widget_dialog_presenter.h"

#include <QAbstractButton>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QWindow>

enum class DialogAnswer { Click, Enter, Escape };

Q_DECLARE_METATYPE(DialogAnswer)

inline QString dialogAnswerName(DialogAnswer how) {
    switch (how) {
    case DialogAnswer::Click:
        return QStringLiteral("click");
    case DialogAnswer::Enter:
        return QStringLiteral("Enter");
    case DialogAnswer::Escape:
        return QStringLiteral("Escape");
    }
    return {};
}

// The visible button of `dialog` (not of a dialog over it) whose text is `label`.
inline QAbstractButton* dialogButton(QDialog* dialog, const QString& label) {
    if (!dialog)
        return nullptr;
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
        if (button->window() == dialog && button->isVisible() && button->text() == label)
            return button;
    }
    return nullptr;
}

// The longest the window system may take to hand the keyboard to a window
// that asked for it, in milliseconds. Offscreen it is at once; on X the
// server tells the program a moment later with an event of its own (within a
// few milliseconds; after a window closes, no window has the keyboard in
// between).
inline constexpr int kKeyboardHandOverMs = 2000;

// Whether the keyboard is at `window` (a top-level widget), or comes to it
// within kKeyboardHandOverMs while events run.
inline bool keyboardReaches(QWidget* window) {
    const QPointer<QWidget> target(window);
    return QTest::qWaitFor(
        [&target] {
            return target && target->windowHandle() &&
                   QGuiApplication::focusWindow() == target->windowHandle();
        },
        kKeyboardHandOverMs);
}

// The window that has the keyboard, for a failure message.
inline QString whereTheKeyboardIs() {
    const QWindow* focus = QGuiApplication::focusWindow();
    return focus ? QStringLiteral("the keyboard is at ") + focus->objectName() + QLatin1Char(' ') +
                       focus->title()
                 : QStringLiteral("no window has the keyboard");
}

// Fails the running test unless the keyboard is at `window` or comes to it
// within kKeyboardHandOverMs, naming the window that has it. Tests check
// where the keyboard is with it rather than reading
// QGuiApplication::focusWindow() at once.
#define VERIFY_KEYBOARD_AT(window)                                                                           \
    do {                                                                                                     \
        const bool keyboardArrived_ = keyboardReaches(window);                                               \
        QVERIFY2(keyboardArrived_, qPrintable(whereTheKeyboardIs() + QStringLiteral(", not at " #window)));  \
    } while (false)

// Answers `dialog`: a click on its button `label`, or a key pressed while it
// is the window with the keyboard focus. False (with the reason logged) when
// the answer could not reach the dialog: the button is missing, the click
// was stopped, or another window has the keyboard.
inline bool answerDialog(QDialog* dialog, DialogAnswer how, const QString& label = QString()) {
    if (!dialog || !dialog->isVisible()) {
        qWarning("answerDialog: the dialog is not open");
        return false;
    }
    if (how == DialogAnswer::Click) {
        QAbstractButton* button = dialogButton(dialog, label);
        if (!button) {
            qWarning("answerDialog: no button \"%s\"", qPrintable(label));
            return false;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QPoint at = button->mapTo(dialog, button->rect().center());
        QWidget* reached = clickAt(dialog, at);
        if (reached != button) {
            qWarning("answerDialog: the click on \"%s\" reached %s", qPrintable(label),
                     reached ? qPrintable(reached->objectName()) : "nothing (the window is blocked)");
            return false;
        }
        return true;
    }
    // A player presses keys at the window that is in front.
    QCoreApplication::processEvents();
    if (!keyboardReaches(dialog)) {
        qWarning("answerDialog: %s, not at the dialog", qPrintable(whereTheKeyboardIs()));
        return false;
    }
    QTest::keyClick(QGuiApplication::focusWindow(),
                    how == DialogAnswer::Enter ? Qt::Key_Return : Qt::Key_Escape);
    return true;
}

// The rows of a "Remove" question answered every way a player can: columns
// "how", "label" (the button clicked) and "removed" (whether it removes).
inline void addRemovalAnswerRows() {
    QTest::addColumn<DialogAnswer>("how");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("removed");
    QTest::newRow("Remove clicked") << DialogAnswer::Click << "Remove" << true;
    QTest::newRow("Cancel clicked") << DialogAnswer::Click << "Cancel" << false;
    QTest::newRow("Enter") << DialogAnswer::Enter << QString() << false;
    QTest::newRow("Escape") << DialogAnswer::Escape << QString() << false;
}

// Shows the dialogs that code raises through the dialog presenter as real
// dialogs over `window` for its lifetime, then puts back the presenter
// installed before (a recording one, say).
class ShownDialogs {
public:
    ShownDialogs(QWidget* window, RouteStack& stack)
        : presenter(window, stack), m_previous(&DialogPresenter::instance()) {
        DialogPresenter::setInstance(&presenter);
    }
    ~ShownDialogs() { DialogPresenter::setInstance(m_previous); }
    ShownDialogs(const ShownDialogs&) = delete;
    ShownDialogs& operator=(const ShownDialogs&) = delete;

    // The newest presenter dialog still open, or null.
    RouteDialog* top() const {
        const QList<RouteDialog*> open = presenter.openDialogs();
        return open.isEmpty() ? nullptr : open.last();
    }
    // The title of the newest open presenter dialog ("" when none).
    QString topTitle() const {
        RouteDialog* dialog = top();
        auto* title = dialog ? dialog->findChild<QLabel*>(QStringLiteral("dialogTitle")) : nullptr;
        return title ? title->text() : QString();
    }

    WidgetDialogPresenter presenter;

private:
    DialogPresenter* m_previous;
};
