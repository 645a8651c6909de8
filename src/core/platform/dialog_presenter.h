#pragma once

#include <QCoroTask>
#include <QObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// Dialogs raised by core services (a list of constraint violations, a text to
// share, a question). The application shows them without blocking the event
// loop; tests install a recording presenter and answer them.
struct DialogAction {
    QString label;
    // Runs when the action is pressed and leaves the dialog open (a "Copy"
    // button, a "Close" that goes back through the navigation). Without it,
    // pressing the action closes the dialog with the label as its answer.
    std::function<void()> onPressed;

    // Whether the action destroys or resets something: its label begins
    // with one of the destroying verbs ("Delete", "Remove", "Reset",
    // "Clear", ...). Such an action is never a dialog's default: Enter and
    // the focus the dialog opens with take another action ("Cancel"), and it
    // is drawn in the theme's destructive colour. Every question gets this
    // from its labels alone.
    bool destroys() const { return destroys(label); }
    static bool destroys(const QString& label);
};

// Lets whoever raised a dialog close it (a progress dialog once its work
// ends). The presenter fills `close` when it opens the dialog; calling it
// later, or for a dialog already closed, does nothing.
struct DialogCloser {
    std::function<void()> close;
    void operator()() const {
        if (close)
            close();
    }
};

// A message that changes while its dialog is open (a progress step).
class LiveText : public QObject {
    Q_OBJECT
public:
    explicit LiveText(QString text = {}) : m_text(std::move(text)) {}
    const QString& text() const { return m_text; }
    void setText(const QString& text) {
        if (m_text == text)
            return;
        m_text = text;
        emit textChanged(text);
    }
signals:
    void textChanged(const QString& text);

private:
    QString m_text;
};

struct DialogRequest {
    QString title;
    // Shown as plain text.
    QString message;
    // Shown one per line under the message, as plain text.
    QStringList items;
    // Shows the message selectable in a monospace, scrollable box.
    bool messageAsTextBlock = false;
    // The buttons, left to right; none gives one "OK".
    QList<DialogAction> actions;
    // Whether a click outside, Escape or "back" may close it without an answer.
    bool dismissible = true;
    // A busy indicator above the centred message and no buttons at all.
    bool showsProgress = false;
    // Set to close the dialog from outside.
    std::shared_ptr<DialogCloser> closer;
    // When set, the message follows its text while the dialog is open.
    std::shared_ptr<LiveText> liveMessage;
};

class DialogPresenter {
public:
    virtual ~DialogPresenter() = default;
    // Opens the dialog and returns at once; the task gives the label of the
    // action that closed it, or nothing when it was dismissed or closed by
    // navigation.
    virtual QCoro::Task<std::optional<QString>> show(DialogRequest request) = 0;

    // The presenter everyone uses; one that answers nothing at once until the
    // application installs its own.
    static DialogPresenter& instance();
    // Installs a presenter (nullptr restores the silent one). The caller keeps ownership.
    static void setInstance(DialogPresenter* presenter);
};
