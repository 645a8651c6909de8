#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class AppController;

// The import of a shared roster by its share link or id (the home screen's
// "Import List" dialog, without widgets): the online test, the share
// document read through the cloud client, the game-system check, the roster
// read with the untrusted-XML caps and stored as a new roster in All Lists.
// One import runs at a time; presses meanwhile change nothing.
class SharedListImport : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool importing READ isImporting NOTIFY importingChanged)
public:
    enum class Outcome {
        Ignored,           // empty text, or an import already runs
        Offline,           // "No Internet"
        NotFound,          // "Error" / "List not found."
        GameSystemMissing, // "Game System Required"
        Failed,            // "Import Failed"
        Imported,
    };

    explicit SharedListImport(AppController* controller, QObject* parent = nullptr);

    bool isImporting() const { return m_importing; }
    // True from a press until its import ends (the importing flag shows from the online test on).
    bool isBusy() const { return m_busy; }

    // Imports the roster the text names. `beforeReload` runs once the roster
    // is stored, before the summaries are read again (the dialog closes
    // there). Never throws; every ending but success shows its snackbar.
    QCoro::Task<Outcome> importList(QString text, std::function<void()> beforeReload = {});

    // The game-system id the roster needs ("Quillmoss" as "main", "_main"
    // appended to an id without "_").
    static QString requiredGameSystem(const QString& gameSystemName);
    // The "Import Failed" message for an error's text.
    static QString failureMessage(const QString& errorText);

    // The import's snackbars, shared with the game-day view's opponent import:
    // "No Internet", "Error" / "List not found.", "Game System Required"
    // naming the game system, and "Import Failed" (4 s) with failureMessage.
    static void showOffline();
    static void showNotFound();
    static void showGameSystemRequired(const QString& gameSystem);
    static void showFailed(const QString& errorText);

signals:
    void importingChanged(bool importing);
    // A roster was stored under `rosterId` and the summaries read again.
    void imported(const QString& rosterId);

private:
    void setImporting(bool importing);

    QPointer<AppController> m_controller;
    bool m_importing = false;
    bool m_busy = false;
};
