/*
 * The selection editor page: the constructor shows a stacked page holding only a busy progress bar
 * and starts an asynchronous load, and once SelectionEditor reports the data ready, showReady
 * builds the app bar and a scrolling body and connects the controller's signals. Controller
 * signals and expand or collapse changes go through scheduleRebuild, which merges everything in
 * one event-loop turn into a single queued refreshNow, while option edits go through runAction,
 * which refreshes at once. refreshNow patches the unit card and option tree in place while the
 * same selection and entry are shown, and otherwise falls back to rebuildNow, which throws away
 * the body content and makes it again. m_shownSelection, m_shownEntryId, m_shownCard, m_unitCard
 * and m_tree record what the body currently holds and decide between those two paths.
 */
#include "screens/edit_selection_screen.h"

#include "controllers/app_controller.h"
#include "platform/app_exception.h"
#include "platform/async.h"
#include "platform/notifier.h"
#include "platform/service_registry.h"
#include "rules/constraints_service.h"
#include "rules/rules_engine.h"
#include "services/cost_service.h"
#include "services/logging_service.h"
#include "services/navigation_service.h"
#include "services/reference_service.h"
#include "theme/app_theme.h"
#include "theme/text_style_helpers.h"
#include "utils/shaded_sheet.h"
#include "utils/theme_follower.h"
#include "utils/ui_utils.h"
#include "view_models/option_editing.h"
#include "view_models/option_tree.h"
#include "view_models/selection_editor.h"
#include "view_models/selection_sections.h"
#include "widgets/expansion_tile.h"
#include "widgets/option_tree_view.h"
#include "widgets/selection_sections_view.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

EditSelectionScreen::EditSelectionScreen(QVariant argument, AppController* controller, QWidget* parent)
    : Page(parent), m_controller(controller), m_keys(new ExpansionState(this)),
      m_localKeys(new ExpansionState(this)) {
    setObjectName(QStringLiteral("editSelectionScreen"));
    contentLayout()->setContentsMargins(0, 0, 0, 0);
    contentLayout()->setSpacing(0);
    // A null controller argument falls back to the registry's AppController when one is
    // registered; if neither exists m_controller stays null and load() logs an error and leaves
    // the page.
    if (!m_controller && ServiceRegistry::instance().isRegistered<AppController>())
        m_controller = &ServiceRegistry::instance().find<AppController>();
    m_references = ReferenceService::create();

    m_stack = new QStackedWidget(this);
    auto* loadingPage = new QWidget(m_stack);
    auto* loadingLayout = new QVBoxLayout(loadingPage);
    auto* progress = new QProgressBar(loadingPage);
    progress->setObjectName(QStringLiteral("loadingIndicator"));
    // A range of 0 to 0 makes QProgressBar show a busy animation instead of a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(160);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(progress, 0, Qt::AlignCenter);
    loadingLayout->addStretch(1);
    m_stack->addWidget(loadingPage);
    contentLayout()->addWidget(m_stack);

    connect(m_keys, &ExpansionState::changed, this, &EditSelectionScreen::onKeysChanged);
    // The three action lambdas dereference this pointer without a check; they are reached only
    // through the option tree, which rebuildNow builds only after load() has checked the
    // controller and showReady has run.
    AppController* held = m_controller;
    m_actions.plus = [this, held](const OptionTarget& target) {
        runAction([&] { OptionEditing::forController(*held).plus(target); });
    };
    m_actions.minus = [this, held](const OptionTarget& target) {
        runAction([&] { OptionEditing::forController(*held).minus(target); });
    };
    m_actions.setChecked = [this, held](const OptionTarget& target, bool checked) {
        runAction([&] { OptionEditing::forController(*held).setChecked(target, checked); });
    };
    // The argument is moved into the coroutine, so the task owns its copy after the constructor
    // has returned.
    startDetached(load(std::move(argument)), QStringLiteral("EditSelectionScreen: loading failed"));
}

EditSelectionScreen::~EditSelectionScreen() = default;

QCoro::Task<> EditSelectionScreen::load(QVariant argument) {
    // The page can be destroyed while the coroutine is suspended; the QPointer then turns null,
    // and stillOpen lets ensureDataLoaded stop early.
    QPointer<EditSelectionScreen> self(this);
    auto stillOpen = [self] { return !self.isNull(); };
    if (!m_controller) {
        LoggingService::error(QStringLiteral("EditSelectionScreen: Error loading data: no controller"));
        NavigationService::offAllNamed();
        co_return;
    }
    AppController& controller = *m_controller;
    const bool ready = co_await SelectionEditor::ensureDataLoaded(controller, std::move(argument), stillOpen);
    // When the page was closed during the wait, or the data could not be made ready, nothing is
    // shown and the progress page stays.
    if (!self || !ready)
        co_return;
    self->showReady();
}

void EditSelectionScreen::showReady() {
    // This must be cleared before anything below, because updateAppBar, scheduleRebuild,
    // refreshNow and rebuildNow all return early while it is true.
    m_loading = false;
    // The unit card starts expanded when the setting asks for it.
    Selection* selected = m_controller->selectedSelection();
    if (SelectionEditor::unitCardStartsExpanded(selected, m_controller->unitCardsStartExpanded()))
        m_keys->setExpanded(SelectionEditor::unitCardKey(*selected), true);
    // The snapshot is taken after the card's key may have been expanded, so onKeysChanged compares
    // later changes against this state.
    m_lastKeys = m_keys->keys();

    m_ready = new QWidget(m_stack);
    auto* layout = new QVBoxLayout(m_ready);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildAppBar());
    m_scroll = new QScrollArea(m_ready);
    m_scroll->setObjectName(QStringLiteral("selectionBody"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget(m_scroll);
    m_body = new QVBoxLayout(holder);
    m_body->setContentsMargins(16, 12, 16, 16);
    m_scroll->setWidget(holder);
    layout->addWidget(m_scroll, 1);
    m_stack->addWidget(m_ready);
    m_stack->setCurrentWidget(m_ready);

    AppController* controller = m_controller;
    // A different selection or roster needs a new body, but point totals and violations only
    // change the app bar.
    connect(controller, &AppController::selectedSelectionChanged, this, [this] {
        updateAppBar();
        scheduleRebuild();
    });
    connect(controller, &AppController::currentArmyListChanged, this, [this] {
        updateAppBar();
        scheduleRebuild();
    });
    connect(controller, &AppController::totalPointsChanged, this, [this] { updateAppBar(); });
    connect(controller, &AppController::constraintViolationsChanged, this, [this] { updateAppBar(); });
    updateAppBar();
    // The first body is built at once rather than queued; rebuildNow clears m_rebuildPending, so a
    // refresh queued by the setExpanded call above finds nothing left to do.
    rebuildNow();
}

QWidget* EditSelectionScreen::buildAppBar() {
    auto* bar = new QFrame(m_ready);
    bar->setObjectName(QStringLiteral("appBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 8, 16, 8);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("backButton"));
    back->setText(QStringLiteral("←"));
    back->setToolTip(QStringLiteral("Back"));
    connect(back, &QToolButton::clicked, this, [] { NavigationService::back(); });
    row->addWidget(back);
    row->addStretch(1);

    auto* titles = new QWidget(bar);
    auto* column = new QVBoxLayout(titles);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_title = UIUtils::plainLabel(QString(), titles);
    m_title->setObjectName(QStringLiteral("appBarTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    TextStyleHelpers::styleText(m_title, AppColors::Role::primaryText, 18, true);
    m_total = UIUtils::plainLabel(QString(), titles);
    m_total->setObjectName(QStringLiteral("totalCostLabel"));
    m_total->setAlignment(Qt::AlignCenter);
    TextStyleHelpers::styleText(m_total, AppColors::Role::secondaryText, 13);
    column->addWidget(m_title);
    column->addWidget(m_total);
    row->addWidget(titles);
    row->addStretch(1);

    m_referenceButton = new QToolButton(bar);
    m_referenceButton->setObjectName(QStringLiteral("referenceButton"));
    m_referenceButton->setText(QStringLiteral("Reference"));
    m_referenceButton->setToolTip(QStringLiteral("Reference"));
    // The click handler hands the navigation a liveness check built from a QPointer, so the
    // reference lookup can stop if the page closes while it runs.
    connect(m_referenceButton, &QToolButton::clicked, this, [this] {
        QPointer<EditSelectionScreen> self(this);
        startDetached(SelectionEditor::navigateToReference(*m_controller, *m_references,
                                                           m_controller->selectedSelection(),
                                                           [self] { return !self.isNull(); }),
                      QStringLiteral("EditSelectionScreen: opening the reference failed"));
    });
    row->addWidget(m_referenceButton);

    m_statusButton = new QToolButton(bar);
    m_statusButton->setObjectName(QStringLiteral("constraintStatusButton"));
    connect(m_statusButton, &QToolButton::clicked, this, [this] {
        const QStringList messages = m_controller->getViolationMessages();
        // When the controller reports no messages, the button does nothing.
        if (!messages.isEmpty())
            m_controller->constraintsService().showConstraintViolations(messages);
    });
    row->addWidget(m_statusButton);
    ThemeFollower::follow(m_statusButton, [this] { paintStatus(); });
    return bar;
}

void EditSelectionScreen::paintStatus() {
    // The colour is read back from the "status" property that updateAppBar sets, so a repaint
    // after a theme change shows the same state as before.
    const bool violated = m_statusButton->property("status").toString() == QLatin1String("error");
    // 18 pixels at the base text size, grown and shrunk with the text.
    ShadedSheet::set(m_statusButton,
                     QStringLiteral("QToolButton { color: %1; font-size: ") +
                         QString::number(TextStyleHelpers::scaledSize(18)) +
                         QStringLiteral("px; font-weight: bold; }"),
                     AppColors::color(violated ? AppColors::Role::errorText : AppColors::Role::accentColor),
                     {AppColors::secondaryBackground()});
}

void EditSelectionScreen::updateAppBar() {
    // Before showReady the labels do not exist, and m_title is the last of them to be set.
    if (m_loading || !m_title)
        return;
    const ArmyList& roster = m_controller->currentArmyList();
    m_title->setText(roster.name);
    m_total->setText(CostService::instance().getTotalCostText(roster));
    m_referenceButton->setVisible(SelectionEditor::showsReferenceButton(m_controller->selectedSelection()));
    const bool violated = !m_controller->constraintViolations().isEmpty();
    const QString status = violated ? QStringLiteral("error") : QStringLiteral("ok");
    // The text, tooltip and style sheet change only when the state flips; for example, two point
    // changes in a row that both have violations give "error" twice, and the second one skips the
    // restyle.
    if (m_statusButton->property("status").toString() != status) {
        m_statusButton->setProperty("status", status);
        m_statusButton->setText(violated ? QStringLiteral("⚠") : QStringLiteral("✔"));
        m_statusButton->setToolTip(violated ? QStringLiteral("Constraint violations") : QStringLiteral("No violations"));
        paintStatus();
    }
}

void EditSelectionScreen::scheduleRebuild() {
    // While an action runs, runAction refreshes by itself afterwards. A refresh that is already
    // queued covers this change too. While loading there is no body to refresh.
    if (m_inAction || m_rebuildPending || m_loading)
        return;
    m_rebuildPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct refreshNow or rebuildNow may have cleared the flag before this queued call
            // runs; the call then does nothing.
            if (m_rebuildPending)
                refreshNow();
        },
        Qt::QueuedConnection);
}

void EditSelectionScreen::onKeysChanged() {
    // buildNodes writes keys back into m_keys, which emits changed; the flag keeps those writes
    // from being taken as the user's collapses and from scheduling another refresh.
    if (m_syncingKeys)
        return;
    const QSet<QString> keys = m_keys->keys();
    // A "group_" key that was open before and is gone now was collapsed by the user. For example,
    // {group_a, group_b} before and {group_b} now adds group_a, so OptionTree will not open it
    // again because of the start-expanded setting.
    for (const QString& key : m_lastKeys) {
        if (!keys.contains(key) && key.startsWith(QLatin1String("group_")))
            m_userCollapsed.insert(key);
    }
    // Any key that is open again leaves the collapsed set.
    for (const QString& key : keys)
        m_userCollapsed.remove(key);
    m_lastKeys = keys;
    scheduleRebuild();
}

void EditSelectionScreen::runAction(const std::function<void()>& action) {
    // Set before the edit so that the controller's change signals fired during it do not queue
    // rebuilds.
    m_inAction = true;
    try {
        action();
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("EditSelectionScreen: Error changing an option: ") + errorText(e));
        Snackbar snackbar;
        snackbar.title = QStringLiteral("Error");
        snackbar.message = errorText(e);
        snackbar.isError = true;
        Notifier::instance().showSnackbar(snackbar);
    }
    // The flag is cleared before the refresh, and the app bar and body are refreshed once, also
    // after a failed edit, so the view matches whatever state the controller now holds.
    m_inAction = false;
    updateAppBar();
    refreshNow();
}

QList<OptionNode> EditSelectionScreen::buildNodes(Selection& selected, const SelectionEntry& entry) {
    // The tree works on a copy of the open keys, and whatever it leaves in that copy is written
    // back to m_keys after the build.
    QSet<QString> keys = m_keys->keys();
    OptionTree tree({.engine = &m_controller->rulesEngine(),
                     .constraints = &m_controller->constraintsService(),
                     .roster = &m_controller->currentArmyList(),
                     .selectedSelection = &selected,
                     .groupsStartExpanded = m_controller->selectionGroupsStartExpanded()},
                    keys, m_userCollapsed);
    QList<OptionNode> nodes = tree.build(entry, selected);
    // The write-back is wrapped in m_syncingKeys so onKeysChanged ignores it, and m_lastKeys
    // follows so the next user change is compared against the written state.
    m_syncingKeys = true;
    m_keys->setKeys(keys);
    m_lastKeys = keys;
    m_syncingKeys = false;
    return nodes;
}

void EditSelectionScreen::refreshNow() {
    m_rebuildPending = false;
    if (m_loading || !m_controller || !m_body)
        return;
    Selection* selected = m_controller->selectedSelection();
    // A full rebuild happens when no body exists yet, nothing is selected, or the selected object
    // is not the one the body was built for.
    if (!m_bodyContent || !selected || selected != m_shownSelection) {
        rebuildNow();
        return;
    }
    Shared<SelectionEntry> entry = SelectionEditor::unitEntry(m_controller->rulesContext().index, *selected);
    // The same selection also needs a rebuild when its entry id changed, when the entry has no id
    // (no tree was built for it), or when the tree widget is gone.
    if (entry->id != m_shownEntryId || entry->id.isEmpty() || !m_tree) {
        rebuildNow();
        return;
    }
    // An in-place refresh counts as a build but not as a rebuild.
    ++m_buildCount;
    entry = m_controller->rulesEngine().resolveProfiles(entry);
    // The unit card: made again only when what it shows changed.
    auto* column = static_cast<QVBoxLayout*>(m_bodyContent->layout());
    std::optional<UnitCardContent> card;
    if (SelectionEditor::showsUnitCard(entry->name))
        card = unitCardContent(*selected);
    // The defaulted operator== compares every field, so a new cost or new notes remakes the card,
    // while equal content leaves the widget and its open state alone.
    if (card != m_shownCard) {
        QWidget* made = card ? buildUnitCard(*card) : nullptr;
        if (m_unitCard) {
            QWidget* old = m_unitCard;
            // replaceWidget returns the layout item that held the old card; deleting it frees only
            // the item, and the old widget is hidden, loses its object name so name lookups find
            // only the new card, and is deleted later.
            if (made)
                delete column->replaceWidget(old, made);
            else
                column->removeWidget(old);
            old->hide();
            old->setObjectName(QString());
            old->deleteLater();
        } else if (made) {
            // When there was no card before, the new one goes at index 0, above the tree.
            column->insertWidget(0, made);
        }
        if (made)
            made->show();
        m_unitCard = made;
        m_shownCard = card;
    }
    OptionTreeView::update(m_tree, buildNodes(*selected, *entry), m_keys, m_localKeys, m_actions);
}

void EditSelectionScreen::rebuildNow() {
    m_rebuildPending = false;
    if (m_loading || !m_controller || !m_body)
        return;
    ++m_buildCount;
    ++m_rebuildCount;
    // Deletion is deferred because this can run from an option edit started by a widget inside the
    // old content.
    if (m_bodyContent) {
        m_body->removeWidget(m_bodyContent);
        m_bodyContent->hide();
        m_bodyContent->deleteLater();
    }
    m_bodyContent = new QWidget(m_body->parentWidget());
    m_bodyContent->setObjectName(QStringLiteral("selectionBodyContent"));
    auto* column = new QVBoxLayout(m_bodyContent);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    Selection* selected = m_controller->selectedSelection();
    m_shownSelection = selected;
    // The old card and tree widgets go with the old content, so every record of what is shown
    // starts empty.
    m_shownEntryId.clear();
    m_shownCard.reset();
    m_unitCard = nullptr;
    m_tree = nullptr;
    if (selected) {
        RulesContext& context = m_controller->rulesContext();
        Shared<SelectionEntry> entry = SelectionEditor::unitEntry(context.index, *selected);
        m_shownEntryId = entry->id;
        // An entry with an empty id is not resolved and gets no option tree, but it can still get
        // a unit card by its name.
        if (!entry->id.isEmpty())
            entry = m_controller->rulesEngine().resolveProfiles(entry);
        if (SelectionEditor::showsUnitCard(entry->name)) {
            m_shownCard = unitCardContent(*selected);
            m_unitCard = buildUnitCard(*m_shownCard);
            column->addWidget(m_unitCard);
        }
        if (!entry->id.isEmpty()) {
            m_tree = OptionTreeView::build(buildNodes(*selected, *entry), m_keys, m_localKeys, m_actions,
                                           m_bodyContent);
            column->addWidget(m_tree);
        }
    }
    // The stretch keeps short content at the top of the scroll area.
    column->addStretch(1);
    m_body->addWidget(m_bodyContent);
    // Shown now, not on the next turn of the event loop.
    m_bodyContent->show();
}

// Gathers everything the card shows into one comparable value; refreshNow compares it with
// m_shownCard to decide whether the card must be made again.
EditSelectionScreen::UnitCardContent EditSelectionScreen::unitCardContent(Selection& selection) const {
    UnitCardContent content;
    content.key = SelectionEditor::unitCardKey(selection);
    content.name = selection.name;
    content.cost = CostService::instance().getSelectionCostText(selection, m_controller->currentArmyList());
    const RulesEngine& engine = m_controller->rulesEngine();
    Shared<SelectionEntry> entry = SelectionEditor::unitEntry(m_controller->rulesContext().index, selection);
    if (!entry->id.isEmpty())
        entry = engine.resolveProfiles(entry);
    Selection* selected = m_controller->selectedSelection();
    if (!entry->profiles.isEmpty())
        content.profiles = SelectionSections::displayProfiles(engine, entry->profiles, *entry, selected);
    // The last argument is true only for entries whose name contains "Detachment".
    content.rules = SelectionSections::displayRules(engine, entry->rules, selected,
                                                    entry->name.contains(QLatin1String("Detachment")));
    content.keywords = SelectionSections::keywords(entry->categoryLinks);
    // Missing notes become an empty string, and buildUnitCard then adds no notes tile.
    content.notes = selection.notes.value_or(QString());
    return content;
}

QWidget* EditSelectionScreen::buildUnitCard(const UnitCardContent& content) {
    const QString& key = content.key;
    // The card's open state is kept in m_keys under the card key, so it survives rebuilds; the
    // keywords and notes tiles use m_localKeys with keys made from the card key.
    auto* card = new ExpansionTile(key, m_keys, content.name, nullptr);
    card->setObjectName(QStringLiteral("unitCard"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setProperty("backgroundColor", QStringLiteral("cardBackground"));
    if (QLabel* title = card->header()->findChild<QLabel*>(QStringLiteral("expansionTitle"))) {
        title->setWordWrap(true);
        TextStyleHelpers::styleText(title, AppColors::Role::primaryText, 18, true);
    }
    // The cost badge is added only when the cost text is not empty.
    if (!content.cost.isEmpty()) {
        QLabel* badge = UIUtils::plainLabel(content.cost, card->header());
        badge->setObjectName(QStringLiteral("pointsBadge"));
        badge->setProperty("backgroundColor", QStringLiteral("pointsBackground"));
        badge->setContentsMargins(8, 2, 8, 2);
        TextStyleHelpers::styleText(badge, AppColors::Role::darkText, 13, true);
        qobject_cast<QHBoxLayout*>(card->header()->layout())->insertWidget(1, badge);
    }
    if (!content.profiles.isEmpty())
        card->bodyLayout()->addWidget(SelectionSectionsView::buildProfiles(content.profiles, card->body()));
    if (content.rules)
        card->bodyLayout()->addWidget(SelectionSectionsView::buildRules(*content.rules, card->body()));
    if (!content.keywords.isEmpty())
        card->bodyLayout()->addWidget(SelectionSectionsView::buildKeywords(
            content.keywords, m_localKeys, QStringLiteral("keywords:") + key, card->body()));
    if (!content.notes.isEmpty()) {
        auto* notesTile = new ExpansionTile(QStringLiteral("notes:") + key, m_localKeys, QStringLiteral("Notes"),
                                            card->body());
        notesTile->setObjectName(QStringLiteral("notesTile"));
        QLabel* text = UIUtils::plainLabel(content.notes, notesTile->body());
        text->setObjectName(QStringLiteral("notesText"));
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        notesTile->bodyLayout()->addWidget(text);
        card->bodyLayout()->addWidget(notesTile);
    }
    return card;
}
