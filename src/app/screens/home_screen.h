#pragma once

#include "controllers/home_list.h"
#include "platform/clock.h"
#include "services/github_service.h"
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
class ListSyncService;
class NameInputDialog;
class ObservableFlag;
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

    // ---- The list

    // Rebuilds the list from the controller now (changes are otherwise
    // coalesced into one rebuild per event-loop turn).
    void refreshNow();
    FolderSection* section(const QString& key) const;
    QList<FolderSection*> sections() const;
    ExpansionState* expansionState() const { return m_expansion; }
    QScrollArea* scrollArea() const { return m_scroll; }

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
    void handleFolderMenuSelection(const QString& value, const QString& folderId);
    NameInputDialog* showAddFolderDialog();
    NameInputDialog* showRenameFolderDialog(const QString& folderId);
    void showDeleteFolderConfirmationDialog(const QString& folderId);
    // The create sheet: "Create Roster", "Create Folder", "Import List".
    void showCreateOptions();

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

private:
    void buildFrame();
    void scheduleRefresh();
    void placeFloatingButtons();
    QCoro::Task<> runFirstShowTasks();
    void watchSyncService(ListSyncService* service);
    void onSyncCompleted(bool completed);
    void wireSection(FolderSection* section);
    QCoro::Task<> runDuplicate(QPointer<NameInputDialog> dialog, ArmyListMetadata roster, QString folderId,
                               QString text);
    QCoro::Task<> runRename(QPointer<NameInputDialog> dialog, ArmyListMetadata roster, QString text);
    QCoro::Task<> runMoveToFolder(QPointer<QWidget> dialog, ArmyListMetadata roster, std::shared_ptr<Folder> folder);
    QCoro::Task<> runAddFolder(QPointer<NameInputDialog> dialog, QString text);
    QCoro::Task<> runRenameFolder(QPointer<NameInputDialog> dialog, QString folderId, QString text);
    QCoro::Task<> askGameSystemDownload(QString gameSystemId);
    std::shared_ptr<Folder> userFolder(const QString& folderId) const;

    QPointer<AppController> m_controller;
    ExpansionState* m_expansion = nullptr;
    ObservableFlag* m_syncJustCompleted = nullptr;
    SyncStatusIcon* m_syncIcon = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_listHost = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QHash<QString, FolderSection*> m_sections;
    QList<FolderSection*> m_sectionOrder;
    QWidget* m_leftButtons = nullptr;
    QWidget* m_rightButtons = nullptr;
    bool m_refreshPending = false;
    bool m_firstShowStarted = false;
    bool m_firstShowDone = false;
    bool m_opening = false;
    bool m_updating = false;
    UpdateRunner m_updateRunner;
    QString m_updateProgress;
    QPointer<ListSyncService> m_watchedService;
};
