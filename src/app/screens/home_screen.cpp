/*
 * The home page: a title band, a scrolling list of folder sections, and two groups of round
 * floating buttons pinned to the bottom corners. The sections come from HomeList::homeSections
 * over the controller's roster metadata and folders, and bindKeyedList keeps them by key,
 * refreshing them when the controller reports metadata, folder, faction-folder or sort changes.
 * Which sections are open lives in one ExpansionState kept in the service registry, so every
 * HomeScreen shares it. The first show starts a delayed task that loads rosters, offers to add a
 * game system when none is downloaded, and watches the sync service; revealRoster opens the
 * all-lists section and keeps a roster's tile in view, following it with event filters until the
 * user scrolls.
 */
#include "screens/home_screen.h"

#include "controllers/app_controller.h"
#include "modals/add_game_system_modal.h"
#include "platform/async.h"
#include "platform/connectivity.h"
#include "platform/notifier.h"
#include "platform/service_registry.h"
#include "services/game_system_service.h"
#include "services/list_sync_service.h"
#include "services/logging_service.h"
#include "services/navigation_service.h"
#include "theme/text_style_helpers.h"
#include "utils/keyed_list.h"
#include "utils/observable_flag.h"
#include "utils/theme_follower.h"
#include "utils/ui_utils.h"
#include "widgets/expansion_tile.h"
#include "widgets/folder_section.h"
#include "widgets/roster_tile.h"
#include "widgets/sync_status_icon.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Returns null when no controller is registered; the page then shows an empty list with the hint.
AppController* registeredController() {
    return ServiceRegistry::instance().tryFind<AppController>();
}

QToolButton* roundButton(const QString& name, const QString& text, const QString& tip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(tip);
    button->setProperty("floating", true);
    // 52 pixels across at the base text size, with a 20-pixel sign or a
    // 24-pixel icon, grown and shrunk with the text.
    ThemeFollower::follow(button, [button] {
        const int side = TextStyleHelpers::scaledSize(52);
        const int icon = TextStyleHelpers::scaledSize(24);
        button->setFixedSize(side, side);
        button->setIconSize(QSize(icon, icon));
        const QString sheet = QStringLiteral("QToolButton { border-radius: %1px; font-size: %2px; }")
                                  .arg(side / 2)
                                  .arg(TextStyleHelpers::scaledSize(20));
        // The sheet is set only when it differs, because setting a style sheet makes Qt restyle
        // the widget.
        if (button->styleSheet() != sheet)
            button->setStyleSheet(sheet);
    });
    button->setProperty("backgroundColor", QStringLiteral("accentColor"));
    button->setAttribute(Qt::WA_StyledBackground, true);
    return button;
}

QToolButton* bandButton(const QString& name, const QString& text, const QString& tip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    // 40 pixels square at the base text size, grown and shrunk with the text.
    ThemeFollower::follow(button, [button] {
        const int side = TextStyleHelpers::scaledSize(40);
        button->setFixedSize(side, side);
    });
    return button;
}

// Wraps the navigation in a task of its own so button handlers can pass it to startDetached.
QCoro::Task<> navigate(QString route) {
    co_await NavigationService::toNamed(std::move(route));
}

// The open sections of the home list for the run of the application (the
// registry's life): every home page uses the same.
class HomeSectionsState final : public ExpansionState {
public:
    using ExpansionState::ExpansionState;
};

// The state is created and registered on the first call; later calls, from this page or any later
// one, get the same shared object.
std::shared_ptr<ExpansionState> keptSectionsState() {
    auto& registry = ServiceRegistry::instance();
    if (!registry.isRegistered<HomeSectionsState>())
        registry.put<HomeSectionsState>(std::make_shared<HomeSectionsState>());
    return registry.shared<HomeSectionsState>();
}

} // namespace

HomeScreen::HomeScreen(QWidget* parent) : QWidget(parent), m_controller(registeredController()) {
    setObjectName(QStringLiteral("homeScreen"));
    // Both the shared state and buildFrame's m_listLayout and m_listHost must exist before
    // bindKeyedList, since the factory below uses them.
    m_expansion = keptSectionsState();
    m_syncJustCompleted = new ObservableFlag(false, this);
    buildFrame();
    // The sections are kept by key: a refresh updates the sections it has,
    // makes the new ones and deletes the gone ones.
    m_sectionList = bindKeyedList(
        m_listLayout, QStringLiteral("folderSection"), [this] { return sectionRows(); },
        [this](const HomeList::HomeSection& row) {
            auto* section = new FolderSection(row, m_expansion.get(), m_listHost);
            wireSection(section);
            // sectionRows sets m_sortKey before it returns the rows, so new and updated sections
            // always get the sort key those rows were built with.
            section->setSortKey(m_sortKey);
            return section;
        },
        [this](FolderSection* section, const HomeList::HomeSection& row) {
            section->setSection(row);
            section->setSortKey(m_sortKey);
        });
    // Without a controller the list is never refreshed by signals.
    if (m_controller && m_sectionList) {
        m_sectionList->alsoOn(m_controller.data(), &AppController::armyListMetadataChanged)
            ->alsoOn(m_controller.data(), &AppController::foldersChanged)
            ->alsoOn(m_controller.data(), &AppController::showFactionFoldersChanged)
            ->alsoOn(m_controller.data(), &AppController::allListsSortByChanged);
    }
}

HomeScreen::~HomeScreen() = default;

void HomeScreen::buildFrame() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The title band.
    auto* band = new QFrame(this);
    band->setObjectName(QStringLiteral("titleBand"));
    band->setProperty("backgroundColor", QStringLiteral("secondaryBackground"));
    band->setAttribute(Qt::WA_StyledBackground, true);
    auto* bandRow = new QHBoxLayout(band);
    bandRow->setContentsMargins(8, 6, 8, 6);
    QToolButton* settings = bandButton(QStringLiteral("settingsButton"), QStringLiteral("⚙"),
                                       QStringLiteral("Settings"), band);
    connect(settings, &QToolButton::clicked, this,
            [] { startDetached(navigate(QStringLiteral("/settings")), QStringLiteral("Opening settings")); });
    QLabel* title = UIUtils::plainLabel(QStringLiteral("VANTREL"), band);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setAlignment(Qt::AlignCenter);
    TextStyleHelpers::styleText(title, AppColors::Role::primaryText, 22, true);
    // The icon shares m_syncJustCompleted, which onSyncCompleted turns on for a while after each
    // completed sync.
    m_syncIcon = new SyncStatusIcon(24, 8, m_syncJustCompleted, m_controller, band);
    QToolButton* about = bandButton(QStringLiteral("aboutButton"), QString(), QStringLiteral("About"), band);
    // The 16-pixel information sign of the style, grown and shrunk with the text.
    ThemeFollower::sizedIcon(about, 16, [about](int) { return about->style()->standardIcon(QStyle::SP_MessageBoxInformation); });
    connect(about, &QToolButton::clicked, this,
            [] { startDetached(navigate(QStringLiteral("/about")), QStringLiteral("Opening about")); });
    bandRow->addWidget(settings);
    // Keeps the title centred: the left side is as wide as the right, at every text size.
    auto* balance = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    bandRow->addSpacerItem(balance);
    ThemeFollower::follow(m_syncIcon, [balance, bandRow, icon = m_syncIcon] {
        // A spacer takes no spacing beside it; the icon does.
        balance->changeSize(icon->sizeHint().width() + bandRow->spacing(), 0, QSizePolicy::Fixed,
                            QSizePolicy::Minimum);
        // changeSize alone does not lay the row out again; invalidate makes the layout take the
        // new width.
        bandRow->invalidate();
    });
    bandRow->addWidget(title, 1);
    bandRow->addWidget(m_syncIcon);
    bandRow->addWidget(about);
    outer->addWidget(band);

    // The list.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("homeList"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listHost = new QWidget(m_scroll);
    m_listHost->setObjectName(QStringLiteral("homeListContent"));
    auto* hostLayout = new QVBoxLayout(m_listHost);
    hostLayout->setContentsMargins(12, 12, 12, 0);
    hostLayout->setSpacing(10);
    m_listLayout = new QVBoxLayout();
    m_listLayout->setSpacing(10);
    hostLayout->addLayout(m_listLayout);
    // Hidden until sectionRows decides the list is empty.
    m_emptyHint = UIUtils::plainLabel(QString(kEmptyHint), m_listHost);
    m_emptyHint->setObjectName(QStringLiteral("emptyHint"));
    m_emptyHint->setWordWrap(true);
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setContentsMargins(8, 16, 8, 0);
    TextStyleHelpers::styleText(m_emptyHint, AppColors::Role::secondaryText, 14);
    m_emptyHint->hide();
    hostLayout->addWidget(m_emptyHint);
    // Free space at the end, so the floating buttons never cover the last tile.
    hostLayout->addSpacing(kListEndSpace);
    hostLayout->addStretch(1);
    m_scroll->setWidget(m_listHost);
    outer->addWidget(m_scroll, 1);
    // A scroll of the player's (wheel, keys, the bar) ends keeping a revealed tile in view.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { endReveal(); });

    // The floating buttons.
    m_leftButtons = new QWidget(this);
    m_leftButtons->setObjectName(QStringLiteral("leftFloatingButtons"));
    auto* left = new QHBoxLayout(m_leftButtons);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(12);
    QToolButton* add = roundButton(QStringLiteral("addGameSystemButton"), QStringLiteral("☁"),
                                   QStringLiteral("Add game system"), m_leftButtons);
    connect(add, &QToolButton::clicked, this, [this] {
        startDetached(showAddGameSystemModal(), QStringLiteral("Error opening the add-game-system dialog"));
    });
    QToolButton* update = roundButton(QStringLiteral("updateButton"), QStringLiteral("⟳"),
                                      QStringLiteral("Update game systems"), m_leftButtons);
    connect(update, &QToolButton::clicked, this,
            [this] { startDetached(showUpdateStatusPopup(), QStringLiteral("Error during update process")); });
    left->addWidget(add);
    left->addWidget(update);

    m_rightButtons = new QWidget(this);
    m_rightButtons->setObjectName(QStringLiteral("rightFloatingButtons"));
    auto* right = new QHBoxLayout(m_rightButtons);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(12);
    QToolButton* reference = roundButton(QStringLiteral("referenceButton"), QString(),
                                         QStringLiteral("Rules reference"), m_rightButtons);
    reference->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    connect(reference, &QToolButton::clicked, this,
            [] { startDetached(navigate(QStringLiteral("/reference")), QStringLiteral("Opening reference")); });
    QToolButton* plus = roundButton(QStringLiteral("createButton"), QStringLiteral("+"), QStringLiteral("Create"),
                                    m_rightButtons);
    connect(plus, &QToolButton::clicked, this, &HomeScreen::showCreateOptions);
    right->addWidget(reference);
    right->addWidget(plus);
    // The buttons grow and shrink with the text and keep their corners.
    ThemeFollower::follow(this, [this] { placeFloatingButtons(); });
}

void HomeScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Each resize moves the button groups back to their corners.
    placeFloatingButtons();
}

void HomeScreen::placeFloatingButtons() {
    // Resize events can arrive before buildFrame has made the buttons.
    if (!m_leftButtons)
        return;
    constexpr int kMargin = 16;
    // adjustSize first, so the sizes below reflect the buttons' current scaled size.
    m_leftButtons->adjustSize();
    m_rightButtons->adjustSize();
    // Both groups share one y; for example, with a height of 800 and a group 52 high, y = 800 − 52
    // − 16 = 732, and the right group's x is the width minus its own width minus 16.
    const int y = height() - m_leftButtons->height() - kMargin;
    m_leftButtons->move(kMargin, y);
    m_rightButtons->move(width() - m_rightButtons->width() - kMargin, y);
    // Raised so the buttons stay above the scroll area, which covers the same space.
    m_leftButtons->raise();
    m_rightButtons->raise();
}

// ---- The list

QList<HomeList::HomeSection> HomeScreen::sectionRows() {
    // "lastModified" is the sort key when there is no controller.
    m_sortKey = QStringLiteral("lastModified");
    QList<HomeList::HomeSection> rows;
    if (m_controller) {
        m_sortKey = m_controller->allListsSortBy();
        rows = HomeList::homeSections(m_controller->armyListMetadata(), m_controller->folders(),
                                      m_controller->showFactionFolders(), m_sortKey);
    } else {
        rows = HomeList::homeSections({}, {}, false, m_sortKey);
    }
    // A first-time player sees how to start (not while the folder is still
    // to be listed: the listing waits for the first frame).
    const bool empty = !m_controller ||
                       (m_controller->hasListedArmyLists() && m_controller->armyListMetadata().isEmpty());
    // Visibility is changed only when it differs from the wanted state.
    if (m_emptyHint->isHidden() == empty)
        m_emptyHint->setVisible(empty);
    return rows;
}

void HomeScreen::refreshNow() {
    if (m_sectionList)
        m_sectionList->refreshNow();
}

FolderSection* HomeScreen::section(const QString& key) const {
    // The keyed list can hold other widget types; qobject_cast returns null for those.
    return m_sectionList ? qobject_cast<FolderSection*>(m_sectionList->widgetFor(key)) : nullptr;
}

QList<FolderSection*> HomeScreen::sections() const {
    QList<FolderSection*> shown;
    if (!m_sectionList)
        return shown;
    for (const QString& key : m_sectionList->keys()) {
        if (auto* section = qobject_cast<FolderSection*>(m_sectionList->widgetFor(key)))
            shown.append(section);
    }
    return shown;
}

void HomeScreen::wireSection(FolderSection* section) {
    connect(section, &FolderSection::sortChosen, this, [this](const QString& key) {
        if (m_controller)
            m_controller->setAllListsSortBy(key);
    });
    connect(section, &FolderSection::rosterTapped, this, [this](const ArmyListMetadata& roster) {
        startDetached(openRoster(roster, OpenMode::Tap), QStringLiteral("Error opening list"));
    });
    connect(section, &FolderSection::rosterMenuChosen, this,
            [this, section](const QString& value, const ArmyListMetadata& roster) {
                handleMenuSelection(value, roster, section->section().folderId);
            });
    connect(section, &FolderSection::rosterSwiped, this, &HomeScreen::handleSwipe);
    connect(section, &FolderSection::moveRequested, this, [this, section](bool up) {
        startDetached(moveFolder(section->section().folderId, up), QStringLiteral("Error moving folder"));
    });
    connect(section, &FolderSection::folderMenuChosen, this, [this, section](const QString& value) {
        handleFolderMenuSelection(value, section->section().folderId);
    });
    connect(section, &FolderSection::reorderRequested, this, [this, section](int from, int to) {
        reorderInFolder(section->section().folderId, from, to);
    });
    // Each time a section reports new tiles, a pending reveal may find its roster.
    connect(section, &FolderSection::tilesChanged, this, [this, section] { continueReveal(section); });
}

// ---- Revealing a roster

void HomeScreen::revealRoster(const QString& rosterId) {
    // Any earlier reveal is dropped first, so its event filters are removed; an empty id only does
    // that.
    endReveal();
    if (rosterId.isEmpty())
        return;
    m_revealRosterId = rosterId;
    // Opening the section in the shared state and refreshing at once means the section exists and
    // is open when continueReveal looks for the tile.
    m_expansion->setExpanded(QString(HomeList::kAllListsKey), true);
    refreshNow();
    continueReveal(section(QString(HomeList::kAllListsKey)));
}

void HomeScreen::continueReveal(FolderSection* all) {
    // The section reports its tiles also in the middle of a refresh of the
    // list, so it is the section that reported, not a look-up by key.
    if (m_revealRosterId.isEmpty() || !all || all->section().key != HomeList::kAllListsKey)
        return;
    // If the all-lists section is closed, the reveal is abandoned instead of waiting.
    if (!all->isExpanded()) {
        m_revealRosterId.clear();
        return;
    }
    RosterTile* tile = all->tile(m_revealRosterId);
    if (!tile) {
        // A long list makes its tiles over several turns: the section says
        // when it made more. A roster it does not list is not waited for.
        if (all->hasAllTiles())
            m_revealRosterId.clear();
        return;
    }
    // The id is cleared so that later tilesChanged signals do not start the reveal again; from
    // here on the tile itself is followed.
    m_revealRosterId.clear();
    m_revealedTile = tile;
    // The tile moves while the opened section and the list are laid out:
    // every move of it or of the widgets holding it brings it back in view.
    for (QWidget* w = tile; w && w != m_scroll->viewport(); w = w->parentWidget()) {
        w->installEventFilter(this);
        m_revealWatched.append(w);
    }
    keepRevealedTileInView();
}

void HomeScreen::keepRevealedTileInView() {
    // Only one scroll is queued at a time, so many move and resize events in one turn lead to a
    // single ensureWidgetVisible call.
    if (!m_revealedTile || m_revealQueued)
        return;
    m_revealQueued = true;
    // After the scroll area has taken the new size of its content.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_revealQueued = false;
            if (m_revealedTile)
                m_scroll->ensureWidgetVisible(m_revealedTile, 0, kRevealMargin);
        },
        Qt::QueuedConnection);
}

void HomeScreen::endReveal() {
    m_revealRosterId.clear();
    // Watched widgets that have already been destroyed are skipped.
    for (const QPointer<QWidget>& w : std::as_const(m_revealWatched)) {
        if (w)
            w->removeEventFilter(this);
    }
    m_revealWatched.clear();
    m_revealedTile = nullptr;
}

bool HomeScreen::eventFilter(QObject* watched, QEvent* event) {
    // Only while a tile is revealed do moves, resizes and layout requests re-queue the scroll; the
    // event is always passed on to the base class and never swallowed.
    if (m_revealedTile && watched->isWidgetType()) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::LayoutRequest:
            keepRevealedTileInView();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- First show

void HomeScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placeFloatingButtons();
    // The buttons are placed on every show, but the first-show tasks start only once per page.
    if (m_firstShowStarted)
        return;
    m_firstShowStarted = true;
    startDetached(runFirstShowTasks(), QStringLiteral("Error in the home screen's first-show tasks"));
}

QCoro::Task<> HomeScreen::runFirstShowTasks() {
    QPointer<HomeScreen> self(this);
    // After the delay the page or the controller may be gone, and then nothing runs.
    co_await sleepFor(kFirstShowDelay);
    if (!self || !m_controller)
        co_return;
    AppController* controller = m_controller;
    // Rosters are loaded only if none are known yet, and the load runs detached so the game-system
    // check does not wait for it.
    if (controller->armyListMetadata().isEmpty())
        startDetached(controller->loadArmyLists(true), QStringLiteral("Error loading army lists"));

    try {
        const QStringList systems = co_await controller->gameSystemService().getDownloadedGameSystems();
        if (!self)
            co_return;
        // With no downloaded game system, the add dialog opens after a further delay, tied to the
        // page's life through runAfter's context object.
        if (systems.isEmpty()) {
            runAfter(kAddGameSystemDelay, this, [this] {
                startDetached(showAddGameSystemModal(),
                              QStringLiteral("Error opening the add-game-system dialog"));
            });
        }
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error checking game systems: ") + errorText(e));
    }
    if (!self)
        co_return;

    try {
        // The controller pointer is a plain local, so a QPointer tells whether it survived the
        // wait.
        QPointer<AppController> guard(controller);
        co_await controller->initializeSyncServiceIfNeeded();
        if (!self || !guard)
            co_return;
        if (guard->isSyncServiceActive())
            watchSyncService(guard->listSyncService());
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error setting up sync service: ") + errorText(e));
    }
    if (!self)
        co_return;
    // Reached even when either step failed, as long as the page still exists.
    m_firstShowDone = true;
    emit firstShowTasksFinished();
}

void HomeScreen::watchSyncService(ListSyncService* service) {
    // Only the first service given is watched; later calls are ignored.
    if (!service || m_watchedService)
        return;
    m_watchedService = service;
    connect(service, &ListSyncService::syncCompletedChanged, this, &HomeScreen::onSyncCompleted);
}

void HomeScreen::onSyncCompleted(bool completed) {
    if (!completed)
        return;
    // The indicator flag is switched off after kSyncIndicatorDuration unless something has already
    // switched it off.
    m_syncJustCompleted->setValue(true);
    runAfter(kSyncIndicatorDuration, this, [this] {
        if (m_syncJustCompleted->value())
            m_syncJustCompleted->setValue(false);
    });
    if (m_controller)
        startDetached(m_controller->refreshArmyListMetadata(), QStringLiteral("Error refreshing army lists"));
    // The service's flag is set back to false, so a later completion sets it to true again.
    if (m_watchedService)
        m_watchedService->setSyncCompleted(false);
}

QCoro::Task<> HomeScreen::showAddGameSystemModal(std::optional<QString> gameSystemLink) {
    QPointer<HomeScreen> self(this);
    const bool online = co_await ConnectivityProbe::instance().isOnline();
    if (!self)
        co_return;
    // Offline, a snackbar replaces the dialog.
    if (!online) {
        Snackbar snackbar;
        snackbar.title = QStringLiteral("No Internet");
        snackbar.message = QStringLiteral("Please connect to the internet to add a game system.");
        snackbar.isError = true;
        Notifier::instance().showSnackbar(snackbar);
        co_return;
    }
    // The dialog's callback checks this QPointer, so reloading game systems is skipped if the
    // controller is gone when it runs.
    QPointer<AppController> controller = m_controller;
    AddGameSystemModal* modal = AddGameSystemModal::open(window(), [controller] {
        if (controller)
            startDetached(controller->loadGameSystems(), QStringLiteral("Error loading game systems"));
    });
    // Only filled in: nothing downloads before the user presses Add.
    if (gameSystemLink)
        modal->linkField()->setText(*gameSystemLink);
}
