/*
 * Hosts the mathhammer page: a stacked body shows a loading view until an asynchronous start-up
 * finishes, then a scroll area whose column of sections is rebuilt from the shared screen state
 * after each change. The start-up is launched one event-loop turn after construction and receives
 * the screen only as a QPointer, plus shared pointers to the state, the storage and an open flag,
 * so it can check after each await that the screen is still open. Closing this screen's route, or
 * destroying the screen, runs dispose once: it clears the open flag, closes the simulation panel,
 * flushes pending settings and clears the hand-over.
 */
#include "screens/mathhammer_screen.h"

#include "platform/async.h"
#include "platform/service_registry.h"
#include "services/logging_service.h"
#include "services/secure_storage_service.h"
#include "theme/text_style_helpers.h"
#include "utils/theme_follower.h"
#include "utils/ui_utils.h"
#include "view_models/mathhammer_startup.h"
#include "view_models/mathhammer_storage.h"
#include "widgets/card_frame.h"
#include "widgets/expansion_tile.h"
#include "widgets/monte_carlo_widget.h"

#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// Runs the start-up; holds the screen only through a QPointer and the
// state and store as shared pointers, so a screen closed meanwhile is left
// alone.
class MathHammerScreenStartup {
public:
    static QCoro::Task<> run(QPointer<MathHammerScreen> screen, std::shared_ptr<MathHammerScreenState> state,
                             QVariant arguments, std::shared_ptr<SecureStorageService> store,
                             std::shared_ptr<bool> open) {
        // Both checks are needed: the QPointer catches a deleted screen, the shared flag catches
        // one that was disposed but still exists.
        std::function<bool()> stillOpen = [screen, open] { return screen && *open; };
        const MathHammerStartup::Outcome outcome =
            co_await MathHammerStartup::run(state, arguments, store, stillOpen);
        // The awaited start-up may have outlived the screen, so nothing below may touch it unless
        // it is still open.
        if (!stillOpen())
            co_return;
        switch (outcome) {
        case MathHammerStartup::Outcome::Stopped:
            co_return;
        case MathHammerStartup::Outcome::GoBack:
            emit screen->startupFinished(false);
            // The pointer is checked again because slots connected to startupFinished have already
            // run by now and could have closed the screen.
            if (screen)
                screen->goBack();
            co_return;
        case MathHammerStartup::Outcome::Ready:
            break;
        }
        // Loading must be cleared before showReady, because rebuild returns early while _isLoading
        // is still set.
        state->_isLoading = false;
        screen->showReady();
        emit screen->startupFinished(true);
        // Runs only after the ready view is shown, so saving the hand-over does not delay it;
        // stillOpen lets it stop if the screen closes.
        co_await MathHammerStartup::saveHandOver(state, store, stillOpen);
    }
};

MathHammerScreen::MathHammerScreen(const RouteEntry& entry, QWidget* parent)
    : Page(parent), m_state(std::make_shared<MathHammerScreenState>()), m_open(std::make_shared<bool>(true)),
      m_routeId(entry.id), m_arguments(entry.arguments) {
    setObjectName(QStringLiteral("mathHammerScreen"));
    // Without a registered storage service m_store stays null, and the saver, the start-up and
    // dispose all receive that null pointer.
    if (ServiceRegistry::instance().isRegistered<SecureStorageService>())
        m_store = ServiceRegistry::instance().shared<SecureStorageService>();

    m_saver = new MathHammerSettingsSaver(m_state, m_store, this);
    m_expansions = new ExpansionState(this);

    setAppBar(QString(), true, [this] {
        LoggingService::debug(QStringLiteral("🔧 MATHHAMMER BACK BUTTON PRESSED"));
        goBack();
    });
    titleLabel()->setAlignment(Qt::AlignCenter);
    contentLayout()->setContentsMargins(0, 0, 0, 0);
    contentLayout()->setSpacing(0);

    m_body = new QStackedWidget(this);
    m_body->setObjectName(QStringLiteral("mathHammerBody"));

    m_loadingView = new QWidget(m_body);
    m_loadingView->setObjectName(QStringLiteral("loadingView"));
    auto* loading = new QVBoxLayout(m_loadingView);
    QProgressBar* progress = UIUtils::busyIndicator(QStringLiteral("loadingIndicator"), m_loadingView);
    QLabel* loadingText = UIUtils::plainLabel(QStringLiteral("Loading mathhammer..."), m_loadingView);
    loadingText->setObjectName(QStringLiteral("loadingText"));
    TextStyleHelpers::styleText(loadingText, AppColors::Role::secondaryText);
    loading->addStretch(1);
    loading->addWidget(progress, 0, Qt::AlignCenter);
    loading->addSpacing(16);
    loading->addWidget(loadingText, 0, Qt::AlignCenter);
    loading->addStretch(1);
    m_body->addWidget(m_loadingView);

    m_scroll = new QScrollArea(m_body);
    m_scroll->setObjectName(QStringLiteral("mathHammerScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_body->addWidget(m_scroll);
    m_body->setCurrentWidget(m_loadingView);
    contentLayout()->addWidget(m_body, 1);

    m_routeListening << connect(m_routes, &RouteStack::closed, this, [this](quint64 id) {
        // Only the close of this screen's own route disposes it; closes of other routes are
        // ignored.
        if (id == m_routeId)
            dispose();
    });
    // The start-up runs after the first frame.
    runAfter(Milliseconds(0), this, [this] { startUp(); });
}

MathHammerScreen::~MathHammerScreen() {
    // Listening stops first so no route close delivered during destruction reaches dispose through
    // the connection.
    m_routeListening.stop();
    dispose();
}

bool MathHammerScreen::isOpen() const {
    // A screen counts as open only while the flag is set and its route is still on the stack.
    return *m_open && RouteStack::instance().contains(m_routeId);
}

void MathHammerScreen::startUp() {
    // A screen closed before this deferred call ran never starts the start-up.
    if (!isOpen())
        return;
    startDetached(
        MathHammerScreenStartup::run(QPointer<MathHammerScreen>(this), m_state, m_arguments, m_store, m_open),
        QStringLiteral("MathHammer: Error initializing"));
}

void MathHammerScreen::goBack() {
    if (RouteStack::instance().contains(m_routeId))
        RouteStack::instance().close(m_routeId);
}

void MathHammerScreen::dispose() {
    // The destructor and the route close can both reach here; the flag limits the flush and the
    // hand-over clearing to one run.
    if (m_disposed)
        return;
    m_disposed = true;
    *m_open = false;
    // A simulation under way is cancelled and shows nothing.
    if (m_monteCarlo)
        m_monteCarlo->closePanel();
    // A change made in the last 500 ms is still stored.
    if (m_saver)
        m_saver->flush();
    MathHammerStartup::clearHandOver(m_store);
}

void MathHammerScreen::showReady() {
    setAppBar(m_state->selection.name);
    // The title is updated on every call, but the actions are added once, so repeated showReady
    // calls do not duplicate buttons.
    if (!m_actionsAdded) {
        m_actionsAdded = true;
        QToolButton* help = addAppBarAction(QStringLiteral("helpButton"), QStringLiteral("?"),
                                            QStringLiteral("Help"), [this] { showHelpDialog(); });
        if (help)
            TextStyleHelpers::styleText(help, AppColors::Role::primaryText, 18, true);
        QToolButton* share = addAppBarAction(QStringLiteral("shareSummaryButton"), QString(),
                                             QStringLiteral("Share"), [this] { showExportSummaryDialog(); });
        if (share)
            ThemeFollower::sizedIcon(share, 16, [](int size) { return paintedIcon(PaintedIcon::Share, size); });
    }
    rebuild();
    m_body->setCurrentWidget(m_scroll);
}

void MathHammerScreen::rebuild() {
    // Skipped until the start-up has finished, since the sections read state that is not loaded
    // yet.
    if (m_state->_isLoading)
        return;
    // The offset is read before the column is replaced, because replacing it changes the scroll
    // range.
    const int scrollValue = m_scroll->verticalScrollBar()->value();
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("mathHammerColumn"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    layout->addWidget(buildWeaponTypeToggle());
    layout->addWidget(buildWeaponProfilesTable());
    layout->addWidget(buildModifiersSection());
    if (QWidget* fourth = buildFourthSection())
        layout->addWidget(fourth);
    layout->addStretch(1);
    // takeWidget returns ownership to the caller, so the old column must be deleted here;
    // deleteLater defers that until control is back in the event loop.
    if (QWidget* old = m_scroll->takeWidget())
        old->deleteLater();
    m_scroll->setWidget(column);
    // Keep the place: once now (when the range allows it) and once the new
    // column has its size. By offset, not ScrollAnchor: the column is built
    // anew, so no widget of the old one is left to keep in place.
    column->adjustSize();
    // With an offset of 400 but a range that is still only 0..300, this first call clamps to 300;
    // the deferred call sets 400 again once the layout gives the column its full height.
    m_scroll->verticalScrollBar()->setValue(scrollValue);
    QPointer<QScrollArea> scroll(m_scroll);
    QTimer::singleShot(0, m_scroll, [scroll, scrollValue] {
        if (scroll)
            scroll->verticalScrollBar()->setValue(scrollValue);
    });
    emit rebuilt();
}

QWidget* MathHammerScreen::buildFourthSection() {
    // The simulation panel takes the results section's place while it is open.
    if (m_state->isMonteCarloOpen())
        return buildMonteCarloWidget();
    return buildDamageResultsSection();
}

void MathHammerScreen::setRanged(bool ranged) {
    // The type is changed and the column rebuilt at once, so the table shows the profiles of the
    // new type.
    m_state->_isRanged = ranged;
    rebuild();
    // After the next frame, so the refresh reads the groups of the new type.
    runAfter(Milliseconds(0), this, [this] { updateMonteCarloData(); });
}

void MathHammerScreen::chooseMode(int groupPosition, int modeIndex) {
    // insert replaces an earlier choice for the same group position, so each group keeps exactly
    // one mode index.
    m_state->_selectedModeIndices.insert(groupPosition, modeIndex);
    rebuildWithSimulation();
}

void MathHammerScreen::removeWeapons(const QStringList& profileKeys) {
    for (const QString& key : profileKeys)
        m_state->_removedProfileKeys.insert(key);
    // Only the column is rebuilt here; unlike chooseMode, no simulation refresh is requested.
    rebuild();
}
