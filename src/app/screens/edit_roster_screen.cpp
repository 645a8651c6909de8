/*
 * Builds the roster editor as two stacked pages: a loading page, and a loaded page with a title
 * bar over a body. The body itself switches between a progress page and the editor content. A
 * RosterEditorSession made from the route argument drives the state. Its loading and body-ready
 * signals, along with the controller's catalogue and game-system changes, all go through
 * showState, which picks the visible page and builds the body the first time it is ready. The
 * title follows the controller's current roster, and the session is opened at the end of
 * construction and closed in the destructor.
 */
#include "screens/edit_roster_screen.h"

#include "controllers/app_controller.h"
#include "platform/service_registry.h"
#include "services/cost_service.h"
#include "services/list_sync_service.h"
#include "services/route_arguments.h"
#include "theme/text_style_helpers.h"
#include "utils/observable_flag.h"
#include "utils/ui_utils.h"
#include "widgets/sync_status_icon.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Pixel size and margin handed to SyncStatusIcon.
constexpr int kSyncIconSize = 28;
constexpr int kSyncIconMargin = 4;

} // namespace

std::shared_ptr<ArmyList> EditRosterScreen::_validateAndGetArmyList(const QVariant& arguments,
                                                                    bool* argumentWasArmyList) {
    // Reports through the optional out-pointer whether the roster came directly from the arguments
    // rather than a map member or the controller; a null pointer skips the report. If no roster
    // can be made from the result, a placeholder is returned, so the caller never gets null.
    const ResolvedRoster resolved = validateAndGetArmyList(arguments);
    if (argumentWasArmyList)
        *argumentWasArmyList = resolved.source == ResolvedRoster::Source::Arguments;
    if (ArmyListPtr roster = rosterFromArgument(resolved.roster))
        return roster;
    // The placeholder: named "Error", no id, nothing else.
    return std::make_shared<ArmyList>(QString(), QStringLiteral("Error"), QString());
}

EditRosterScreen::EditRosterScreen(AppController& controller, const RouteEntry& entry, RouteStack& stack,
                                   QWidget* parent)
    : QWidget(parent), m_controller(&controller) {
    setObjectName(QStringLiteral("editRosterScreen"));
    setAttribute(Qt::WA_StyledBackground, true);

    bool argumentWasArmyList = false;
    std::shared_ptr<ArmyList> roster = _validateAndGetArmyList(entry.arguments, &argumentWasArmyList);
    // The session receives the roster by move, the flag, the entry id and the stack, and is
    // parented to this page.
    m_session = new RosterEditorSession(controller, std::move(roster), argumentWasArmyList, entry.id, stack, this);

    // The loading page is added first and the loaded page later; showState chooses between them.
    m_pages = new QStackedLayout(this);
    m_loadingPage = UIUtils::progressPage(QStringLiteral("editRosterLoading"), this);
    m_pages->addWidget(m_loadingPage);

    // The loaded page: title bar over the body.
    m_loadedPage = new QWidget(this);
    m_loadedPage->setObjectName(QStringLiteral("editRosterLoaded"));
    auto* column = new QVBoxLayout(m_loadedPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QFrame(m_loadedPage);
    bar->setObjectName(QStringLiteral("appBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 6, 12, 6);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("backButton"));
    back->setText(QStringLiteral("←"));
    back->setToolTip(QStringLiteral("Back"));
    // The back arrow does not pop the route itself; it asks the session to leave.
    connect(back, &QToolButton::clicked, this, [this] { m_session->leave(); });
    row->addWidget(back, 0);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    m_nameLabel = UIUtils::plainLabel(QString(), bar);
    m_nameLabel->setObjectName(QStringLiteral("appBarTitle"));
    m_nameLabel->setAlignment(Qt::AlignCenter);
    m_costLabel = UIUtils::plainLabel(QString(), bar);
    m_costLabel->setObjectName(QStringLiteral("totalCostLabel"));
    m_costLabel->setAlignment(Qt::AlignCenter);
    TextStyleHelpers::styleText(m_costLabel, AppColors::Role::secondaryText, 16);
    titles->addWidget(m_nameLabel);
    titles->addWidget(m_costLabel);
    row->addLayout(titles, 1);

    auto* actionsBox = new QWidget(bar);
    actionsBox->setObjectName(QStringLiteral("editRosterActions"));
    m_actions = new QHBoxLayout(actionsBox);
    m_actions->setContentsMargins(0, 0, 0, 0);
    m_actions->setSpacing(4);
    row->addWidget(actionsBox, 0);
    // First among the actions: the synchronisation icon, bound to the
    // editor's indicator, when a synchronisation service is registered now.
    if (ServiceRegistry::instance().tryFind<ListSyncService>()) {
        // The flag starts from the session's current indicator and is then kept in step by
        // syncIndicatorChanged, so the icon is right from its first paint.
        auto* indicator = new ObservableFlag(m_session->syncIndicator(), this);
        connect(m_session, &RosterEditorSession::syncIndicatorChanged, indicator, &ObservableFlag::setValue);
        m_actions->addWidget(new SyncStatusIcon(kSyncIconSize, kSyncIconMargin, indicator, &controller, actionsBox));
    }
    // Balances the back arrow so the title stays centred while there are no actions.
    back->setMinimumWidth(32);
    actionsBox->setMinimumWidth(32);
    column->addWidget(bar);

    m_body = new QStackedWidget(m_loadedPage);
    m_body->setObjectName(QStringLiteral("editRosterBody"));
    // In the body, the progress page is added first and the content second. The content's layout
    // stays empty until buildBody fills it.
    m_bodyProgress = UIUtils::progressPage(QStringLiteral("editRosterBodyProgress"), m_body);
    m_bodyContent = new QWidget(m_body);
    m_bodyContent->setObjectName(QStringLiteral("editRosterBodyContent"));
    m_bodyLayout = new QVBoxLayout(m_bodyContent);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_body->addWidget(m_bodyProgress);
    m_body->addWidget(m_bodyContent);
    column->addWidget(m_body, 1);
    m_pages->addWidget(m_loadedPage);

    connect(&controller, &AppController::currentArmyListChanged, this, &EditRosterScreen::updateTitle);
    connect(&controller, &AppController::totalPointsChanged, this, &EditRosterScreen::updateTitle);
    connect(&controller, &AppController::currentCatalogueChanged, this, &EditRosterScreen::showState);
    connect(&controller, &AppController::currentGameSystemChanged, this, &EditRosterScreen::showState);
    connect(m_session, &RosterEditorSession::isLoadingChanged, this, &EditRosterScreen::showState);
    connect(m_session, &RosterEditorSession::bodyReadyChanged, this, &EditRosterScreen::showState);
    // Before the body exists, a rebuild only refreshes the title; showState builds the body once
    // it is ready.
    connect(m_session, &RosterEditorSession::rebuildRequested, this, [this] {
        if (m_bodyBuilt)
            buildBody();
        updateTitle();
    });

    // Every pop is asked first: while loading it closes the editor, later it
    // leaves through the session (save when changed, then home).
    QPointer<RosterEditorSession> session(m_session);
    // The session is held through a QPointer; once it is gone, the stack may pop this entry
    // freely.
    stack.setMayLeave(entry.id, [session] { return session ? session->mayLeave() : true; });

    // Opened only after every connection is in place, so the state changes it emits reach
    // showState. The two calls after it cover state that was already set.
    m_session->open();
    updateTitle();
    showState();
}

EditRosterScreen::~EditRosterScreen() {
    // The session is a child of this page and is still alive here; it is closed before Qt deletes
    // the children.
    m_session->close();
}

bool EditRosterScreen::isShowingLoading() const {
    return m_pages->currentWidget() == m_loadingPage;
}

bool EditRosterScreen::isShowingBodyProgress() const {
    return m_body->currentWidget() == m_bodyProgress;
}

// Loading hides the whole loaded page. Otherwise the body shows progress until it is ready. The
// first ready state builds the body once, and later calls only switch to it.
void EditRosterScreen::showState() {
    if (m_session->isLoading()) {
        m_pages->setCurrentWidget(m_loadingPage);
        return;
    }
    m_pages->setCurrentWidget(m_loadedPage);
    if (!m_session->isBodyReady()) {
        m_body->setCurrentWidget(m_bodyProgress);
        return;
    }
    if (!m_bodyBuilt) {
        m_bodyBuilt = true;
        buildBody();
    }
    m_body->setCurrentWidget(m_bodyContent);
}

void EditRosterScreen::updateTitle() {
    // Reads the controller's current roster, so the name and total cost follow whatever roster the
    // controller holds.
    const ArmyList& roster = m_controller->currentArmyList();
    m_nameLabel->setText(roster.name);
    m_costLabel->setText(CostService::instance().getTotalCostText(roster));
}
