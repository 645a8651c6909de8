#pragma once

#include "widgets/route_dialog.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class AppController;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

// The dialog through which the user downloads a game system: a pasted link
// to a code-hosting repository (optionally to one branch) or one of the
// predefined game systems. The link is checked before anything is asked of
// the network, a game system that is already downloaded is refused, and the
// download's progress shows until the result dialog.
//
// Bound to the controller's busy counter isLoading: the dialog holds one
// count while its Add action runs (until the result dialog is closed), and
// its controls are disabled while any count is held. A tap outside does not
// close it.
class AddGameSystemModal : public RouteDialog {
    Q_OBJECT
public:
    // A predefined game system: the name shown in the menu and the repository
    // link put into the link field. (The dialog's own record, unrelated to the
    // game-data game system.)
    struct GameSystem {
        QString name;
        QString url;
        // Both members must be texts; throws AppException otherwise.
        static GameSystem fromJson(const QJsonValue& json);
    };

    // What a pasted link asks to download.
    struct Link {
        QString owner;
        QString repository; // without a trailing ".git"
        QString branch;
        // <repository>_<branch>, the folder the download goes to.
        QString gameSystemId() const { return repository + QLatin1Char('_') + branch; }
    };

    static constexpr QLatin1String kTitle{"Add Game System"};
    static constexpr int kMaxContentHeight = 350;

    // `onComplete` runs after a completed download, once the dialog has closed.
    explicit AddGameSystemModal(std::function<void()> onComplete, QWidget* parent = nullptr,
                                RouteStack& stack = RouteStack::instance());
    ~AddGameSystemModal() override;

    // Opens a new dialog as a route over `parent`; it deletes itself when closed.
    static AddGameSystemModal* open(QWidget* parent, std::function<void()> onComplete);

    // Reads a pasted link. Throws AppException with the message the user sees
    // for a link that is not a repository of the code-hosting web site
    // (Setting::GitHubWebBase) or whose owner, repository or branch is not a
    // plain name. The branch is the segment after "tree", else "main".
    static Link parseLink(const QString& text);
    // The minutes to wait that a rate-limit failure text asks for: the seconds
    // after "Waiting for " divided by 60 and rounded up, else 60.
    static int rateLimitWaitMinutes(const QString& failureText);
    // The predefined list from its address (Setting::GameSystemListUrl);
    // nothing when the answer is not 200 or holds no list. Throws on a
    // transport failure or a malformed answer.
    static QCoro::Task<std::optional<QList<GameSystem>>> fetchPredefinedSystems(QString address);

    // Loads the predefined systems (started once, when the dialog is first
    // shown). Never fails: a failure is logged and leaves the list as it is.
    // The task outlives the dialog safely.
    QCoro::Task<> _loadPredefinedSystems();
    // The Add action; ignored while the controller is busy.
    void _handleAddButtonPress();

    const QList<GameSystem>& predefinedSystems() const { return m_predefinedSystems; }
    QString statusText() const { return m_statusText; }
    QLineEdit* linkField() const { return m_linkField; }
    QToolButton* systemMenuButton() const { return m_menuButton; }
    QPushButton* addButton() const { return m_addButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QLabel* validationLabel() const { return m_validation; }

signals:
    void predefinedSystemsChanged();
    // The Add action ended (after its result dialog, if any, was closed).
    void addActionFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    static QCoro::Task<> loadPredefinedSystemsInto(QPointer<AddGameSystemModal> modal, QString address);
    static QCoro::Task<> runAddAction(QPointer<AddGameSystemModal> modal, QPointer<AppController> controller,
                                      QString linkText, std::function<void()> onComplete);
    void setPredefinedSystems(QList<GameSystem> systems);
    void setStatusText(const QString& text);
    void updateBusyState();

    QPointer<AppController> m_controller;
    std::function<void()> m_onComplete;
    QList<GameSystem> m_predefinedSystems;
    QString m_statusText;
    bool m_loadStarted = false;

    QLineEdit* m_linkField = nullptr;
    QToolButton* m_menuButton = nullptr;
    QLabel* m_validation = nullptr;
    QWidget* m_progressArea = nullptr;
    QProgressBar* m_spinner = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_addButton = nullptr;
};
