#pragma once

#include "platform/clock.h"
#include "services/github_service.h"
#include "view_models/home_list.h"
#include "widgets/swipe_row.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppController;
class ExpansionState;
class FolderSection;
class KeyedListBinding;
class ListSyncService;
class NameInputDialog;
class ObservableFlag;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class SyncStatusIcon;

// The page of "/home": the "VANTREL" band with the settings, sync and about
// buttons, the list of sections (All Lists, the user folders, the faction
// folders) and the floating buttons (add game system, update, reference,
// create). The list is the core's HomeList::homeSections drawn through
// keyed sections; the screen forwards clicks to the roster and folder
// actions (home_screen_actions.cpp) and runs its first-show tasks once.
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit HomeScreen(QWidget* parent = nullptr);
    ~HomeScreen() override;

    static constexpr Milliseconds kFirstShowDelay{100};
    static constexpr Milliseconds kAddGameSystemDelay{500};
    static constexpr Milliseconds kSyncIndicatorDuration{1000};
    static constexpr Milliseconds kUpdateSnackbarDuration{4000};
    static constexpr int kListEndSpace = 80;
    // Space kept above and below a revealed tile scrolled into view: clear
    // of the floating buttons.
    static constexpr int kRevealMargin = kListEndSpace;
    // Shown under the list while there is no roster.
    static constexpr QLatin1String kEmptyHint{"No rosters yet. Press + at the bottom right to create your first roster."};

    // ---- The list

    // Brings the list in line with the controller now (changes are otherwise
    // coalesced into one refresh per event-loop turn, deferred while the page
    // lies under another).
    void refreshNow();
    FolderSection* section(const QString& key) const;
    QList<FolderSection*> sections() const;
    // Which sections are open. Kept for the run of the application: a home
    // page made anew (the editor and the create form go back by clearing the
    // routes) opens the sections the player left open.
    ExpansionState* expansionState() const { return m_expansion.get(); }
    // Opens All Lists and brings the roster's tile into view (once its tile
    // is made), following the list's layout until the player scrolls.
    void revealRoster(const QString& rosterId);
    // The tile being kept in view after a reveal, or null.
    QWidget* revealedTile() const { return m_revealedTile; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QLabel* emptyHint() const { return m_emptyHint; }

    // ---- The frame

    ObservableFlag* syncJustCompleted() const { return m_syncJustCompleted; }
    SyncStatusIcon* syncIcon() const { return m_syncIcon; }
    bool firstShowTasksDone() const { return m_firstShowDone; }
    // True from the first show on (the first-show tasks run once).
    bool firstShowTasksStarted() const { return m_firstShowStarted; }

    // `_showAddGameSystemModal`: "No Internet" when offline, else the add
    // dialog with the link (a repository page) filled into its field.
    QCoro::Task<> showAddGameSystemModal(std::optional<QString> gameSystemLink = std::nullopt);

    // ---- Roster actions (home_screen_actions.cpp)

    enum class OpenMode { Tap, Edit, View };
    // True when the roster's game system is downloaded; otherwise asks
    // "Game System Required" (without waiting) and gives false.
    QCoro::Task<bool> checkGameSystemForList(ArmyListMetadata roster);
    // One opening at a time: further openings while one runs are ignored.
    QCoro::Task<> openRoster(ArmyListMetadata roster, OpenMode mode);
    bool isOpeningRoster() const { return m_opening; }
    void handleMenuSelection(const QString& value, const ArmyListMetadata& roster, const QString& folderId);
    void handleSwipe(SwipeRow::Direction direction, const ArmyListMetadata& roster);
    NameInputDialog* showDuplicateListDialog(const ArmyListMetadata& roster, const QString& folderId);
    NameInputDialog* showRenameListDialog(const ArmyListMetadata& roster);
    void showMoveFolderDialog(const ArmyListMetadata& roster);
    void showDeleteConfirmationDialog(const ArmyListMetadata& roster);

    // ---- Folders (home_screen_actions.cpp)

    QCoro::Task<> moveFolder(QString folderId, bool up);
    void reorderInFolder(const QString& folderId, int from, int to);
    // Stores an order the player made (of folders, or of rosters in one);
    // on failure the stored order comes back and the snackbar "Error" shows
    // "Failed to save folders: <error>". A folder pass follows a stored order.
    static QCoro::Task<> saveOrder(QPointer<AppController> controller);
    void handleFolderMenuSelection(const QString& value, const QString& folderId);
    NameInputDialog* showAddFolderDialog();
    NameInputDialog* showRenameFolderDialog(const QString& folderId);
    void showDeleteFolderConfirmationDialog(const QString& folderId);
    // The create sheet: "Create Roster", "Create Folder", "Import List".
    void showCreateOptions();
    // "Import List": a shared roster by its link or id.
    void showImportListDialog();

    // ---- Game-data update (home_screen_actions.cpp)

    using UpdateRunner = std::function<QCoro::Task<UpdateResult>(std::function<void(const QString&)>)>;
    // Replaces the controller's checkAllGameSystemsForUpdates (tests).
    void setUpdateRunner(UpdateRunner runner) { m_updateRunner = std::move(runner); }
    QCoro::Task<> showUpdateStatusPopup();
    QCoro::Task<> startUpdateProcess();
    const QString& updateProgressText() const { return m_updateProgress; }

signals:
    void firstShowTasksFinished();
    void updateProcessFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildFrame();
    // The sections to show now (a copy sorted for display); shows or hides the empty-state hint.
    QList<HomeList::HomeSection> sectionRows();
    void placeFloatingButtons();
    QCoro::Task<> runFirstShowTasks();
    void watchSyncService(ListSyncService* service);
    void onSyncCompleted(bool completed);
    void wireSection(FolderSection* section);
    // Finds the tile of a reveal once its section made it, then keeps it in view.
    void continueReveal(FolderSection* all);
    void keepRevealedTileInView();
    void endReveal();
    // What a name dialog's action does with the typed text: `work` changes
    // the data (and throws on failure); `reload` runs after the dialog closed.
    // A failure is logged with `logPrefix` (none: the controller logs it) and
    // shown as "Error" with `failurePrefix` and the error's text.
    struct NameAction {
        QString logPrefix;
        QString failurePrefix;
        std::function<QCoro::Task<>(AppController&, QString)> work;
        std::function<QCoro::Task<>(AppController&)> reload;
    };
    // The roster and folder name dialogs: refused names show "Invalid Name",
    // one run at a time (busy), success closes the dialog, a failure leaves
    // it open with its text.
    NameInputDialog* openNameDialog(const QString& title, const QString& text, const QString& hint,
                                    const QString& actionLabel, NameAction action);
    QCoro::Task<> runNameAction(QPointer<NameInputDialog> dialog, std::shared_ptr<const NameAction> action,
                                QString text);
    QCoro::Task<> runMoveToFolder(QPointer<QWidget> dialog, ArmyListMetadata roster, std::shared_ptr<Folder> folder);
    QCoro::Task<> askGameSystemDownload(QString gameSystemId);
    std::shared_ptr<Folder> userFolder(const QString& folderId) const;

    QPointer<AppController> m_controller;
    std::shared_ptr<ExpansionState> m_expansion;
    QString m_revealRosterId;
    QPointer<QWidget> m_revealedTile;
    QList<QPointer<QWidget>> m_revealWatched;
    bool m_revealQueued = false;
    ObservableFlag* m_syncJustCompleted = nullptr;
    SyncStatusIcon* m_syncIcon = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_listHost = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    KeyedListBinding* m_sectionList = nullptr;
    QLabel* m_emptyHint = nullptr;
    QString m_sortKey;
    QWidget* m_leftButtons = nullptr;
    QWidget* m_rightButtons = nullptr;
    bool m_firstShowStarted = false;
    bool m_firstShowDone = false;
    bool m_opening = false;
    bool m_updating = false;
    UpdateRunner m_updateRunner;
    QString m_updateProgress;
    QPointer<ListSyncService> m_watchedService;
};
