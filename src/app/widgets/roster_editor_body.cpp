/*
 * Keeps the roster editor body in step with the controller's current roster, catalogue and game
 * system, and forwards every tile action to the editor's state. Each change only schedules a
 * rebuild, so many changes in one event-loop turn cause a single rebuild. A rebuild turns the
 * current army list into layout rows and hands them to keyed-list widgets, which update changed
 * tiles in place. On the first build in a visible window, the rows are trimmed to about one window
 * height. The first paint of the scroll content then arms a zero-interval timer, and its timeout
 * shows the full rows.
 */
#include "widgets/roster_editor_body.h"

#include "controllers/app_controller.h"
#include "modals/roster_editor_dialogs.h"
#include "platform/async.h"
#include "platform/dialog_presenter.h"
#include "theme/text_style_helpers.h"
#include "utils/keyed_list.h"
#include "utils/ui_utils.h"
#include "view_models/roster_editor_state.h"
#include "widgets/expansion_tile.h"

#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

using namespace RosterEditorLayout;

namespace {

// Lower bounds of the heights of the body's parts at text size 1 (spacing
// included), for the first screenful.
constexpr int kHeaderHeight = 44; // a card's or a force's header
constexpr int kRowHeight = 34;    // a tile with one line
constexpr int kLineHeight = 12;   // each further line of a tile

// The part of `rows` that fills `height` pixels from the top: the cards and
// tiles that are surely seen first, the rest left out. Gives whether
// anything was left out. Collapsed cards count with their header only.
bool cutToScreenful(Body& rows, int height, const ExpansionState& expansion) {
    // The scale is capped at 1 so a larger text size never raises these lower bounds, while a
    // smaller one shrinks them. For example, a multiplier of 0.8 counts a header as 35.2 px, and a
    // multiplier of 1.3 still counts 44 px.
    const double scale = std::min(1.0, TextStyleHelpers::fontSizeMultiplier());
    double used = 0;
    auto full = [&] { return used >= height; };
    // A tile of n lines costs kRowHeight plus kLineHeight for each line after the first. A unit
    // with two summary lines has three lines, so it counts 34 + 24 = 58 px at scale 1. Zero or
    // fewer lines counts as one row.
    auto take = [&](int lines) { used += (kRowHeight + kLineHeight * std::max(0, lines - 1)) * scale; };
    // The "Forces" header counts only when forces sit inside that section; a single force shows
    // its cards directly.
    if (rows.showForcesSection)
        used += kHeaderHeight * scale;
    for (qsizetype f = 0; f < rows.forces.size(); ++f) {
        ForceSection& force = rows.forces[f];
        if (rows.showForcesSection) {
            // The check comes before this force's header is added, so the item that started inside
            // the height is kept even if it runs past it. Cutting here drops force f and every
            // later force.
            if (full()) {
                rows.forces.resize(f);
                return true;
            }
            used += kHeaderHeight * scale;
            // A force's cards count only when both the "forces" section and this force are
            // expanded; otherwise the force counts with its header alone. These keys are the ones
            // rebuildNow collects.
            if (!expansion.isExpanded(QStringLiteral("forces")) || !expansion.isExpanded(force.key))
                continue;
        }
        for (qsizetype c = 0; c < force.cards.size(); ++c) {
            CategoryCard& card = force.cards[c];
            // Cutting here drops card c and the later cards of this force, keeps this force as the
            // last one, and drops all later forces.
            if (full()) {
                force.cards.resize(c);
                rows.forces.resize(f + 1);
                return true;
            }
            used += kHeaderHeight * scale;
            // A card's expansion key is "<force key>/<card key>", the same key CategoryCardTile is
            // made with.
            if (!expansion.isExpanded(force.key + QLatin1Char('/') + card.key))
                continue;
            // In the card's order: units, notes, counters.
            qsizetype units = 0;
            // Each loop stops as soon as the height is reached. For example, with height 200, no
            // forces section and one expanded card, the header brings used to 44. Five one-line
            // units then bring it to 214, so units ends at 5, and an 8-unit card is cut to 5.
            for (; units < card.units.size() && !full(); ++units)
                take(1 + int(card.units[units].summary.size()));
            qsizetype notes = 0;
            for (; notes < card.notes.size() && !full(); ++notes)
                take(card.notes[notes].text.isEmpty() ? 1 : 3);
            qsizetype counters = 0;
            for (; counters < card.counters.size() && !full(); ++counters)
                take(1);
            // When any list was cut, this card keeps only the counted prefix of each list. It
            // becomes the last card, and its force becomes the last force.
            if (units < card.units.size() || notes < card.notes.size() || counters < card.counters.size()) {
                card.units.resize(units);
                card.notes.resize(notes);
                card.counters.resize(counters);
                force.cards.resize(c + 1);
                rows.forces.resize(f + 1);
                return true;
            }
        }
    }
    // Everything fits: the rows are left whole, and the caller marks the body as wholly shown.
    return false;
}

} // namespace

RosterEditorBody::RosterEditorBody(AppController& controller, RosterEditorState& state, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_state(&state), m_expansion(new ExpansionState(this)) {
    setObjectName(QStringLiteral("rosterEditorBody"));
    // The factory is shared as const with every force, card and tile. Its callbacks capture this,
    // so tiles made anywhere below call back into this body.
    auto factory = std::make_shared<RosterEditorTileFactory>();
    factory->unit = [this](const UnitRow& row, QWidget* parent) { return makeUnitTile(row, parent); };
    factory->note = [this](const NoteRow& row, QWidget* parent) { return makeNoteTile(row, parent); };
    factory->counter = [this](const CounterRow& row, QWidget* parent) { return makeCounterTile(row, parent); };
    factory->add = [this](const QString& categoryId, int forceIndex) { openAddEntry(categoryId, forceIndex); };
    m_factory = std::move(factory);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_progress = UIUtils::plainLabel(QStringLiteral("Loading…"), this);
    m_progress->setObjectName(QStringLiteral("bodyProgress"));
    m_progress->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_progress);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("rosterEditorScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("rosterEditorContent"));
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(8, 8, 8, 8);
    m_column->setSpacing(8);
    // The trailing stretch keeps the content at the top. Sections are inserted at index 0, above
    // the stretch.
    m_column->addStretch(1);
    m_scroll->setWidget(content);
    layout->addWidget(m_scroll, 1);

    // The three controller signals and the state's request all go through scheduleRebuild, so a
    // burst of them causes one rebuild.
    connect(&controller, &AppController::currentArmyListChanged, this, &RosterEditorBody::scheduleRebuild);
    connect(&controller, &AppController::currentCatalogueChanged, this, &RosterEditorBody::scheduleRebuild);
    connect(&controller, &AppController::currentGameSystemChanged, this, &RosterEditorBody::scheduleRebuild);
    connect(&state, &RosterEditorState::rebuildRequested, this, &RosterEditorBody::scheduleRebuild);
    // The first build runs at once, so the body has its rows (or the progress label) before it is
    // first shown.
    rebuildNow();
}

// The flag coalesces requests. The queued lambda checks it again because a direct rebuildNow in
// between clears it, and then the queued call does nothing.
void RosterEditorBody::scheduleRebuild() {
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_rebuildPending)
            rebuildNow();
    });
}

// A key is expanded only the first time it is seen. Later rebuilds leave a collapse the user made
// as it is, and a key that disappears and returns stays in m_seenKeys, so it does not reopen.
void RosterEditorBody::expandNewKeys(const QStringList& keys) {
    for (const QString& key : keys) {
        if (m_seenKeys.contains(key))
            continue;
        m_seenKeys.insert(key);
        m_expansion->setExpanded(key, true);
    }
}

void RosterEditorBody::rebuildNow() {
    // The flag is cleared first, so a change signalled during the build schedules a fresh rebuild.
    m_rebuildPending = false;
    ++m_rebuilds;
    // Without both a catalogue and a game system, only the progress label shows, and m_rows keeps
    // its previous content.
    const bool ready = m_controller.currentCatalogue() && m_controller.currentGameSystem();
    m_progress->setVisible(!ready);
    m_scroll->setVisible(ready);
    if (!ready)
        return;

    m_rows = build(m_controller.currentArmyList(), m_controller.rulesEngine());
    // These keys match those the tiles expand with: "forces", each force key, and "<force>/<card>"
    // for each card.
    QStringList keys{QStringLiteral("forces")};
    for (const auto& force : m_rows.forces) {
        keys << force.key;
        for (const auto& card : force.cards)
            keys << force.key + QLatin1Char('/') + card.key;
    }
    expandNewKeys(keys);
    // The cut works on a copy, so m_rows stays whole for layoutRows and for showRest.
    m_shown = m_rows;
    // The first build in a shown window: a screenful now, the rest on the
    // turn after the first frame (the list's first paint starts it).
    if (!m_wholeShown) {
        const QWidget* top = window();
        // A build while the window is hidden, or one whose rows fit, marks the body whole at once;
        // after that, every rebuild shows all rows.
        if (top->isVisible() && cutToScreenful(m_shown, top->height(), *m_expansion)) {
            // The timer and the filter are made once, so a second partial build before the rest
            // shows reuses them.
            if (!m_restTimer) {
                m_restTimer = new QTimer(this);
                m_restTimer->setSingleShot(true);
                m_restTimer->setInterval(0);
                connect(m_restTimer, &QTimer::timeout, this, &RosterEditorBody::showRest);
                m_scroll->widget()->installEventFilter(this);
            }
        } else {
            m_wholeShown = true;
        }
    }
    showRows();
}

bool RosterEditorBody::eventFilter(QObject* watched, QEvent* event) {
    // The paint only starts the 0 ms timer, which runs showRest after this paint, so the first
    // frame shows the screenful. The isActive check keeps later paints from restarting it.
    if (event->type() == QEvent::Paint && !m_wholeShown && m_restTimer && watched == m_scroll->widget() &&
        !m_restTimer->isActive())
        m_restTimer->start();
    // The event is never swallowed; it continues to the widget.
    return QWidget::eventFilter(watched, event);
}

void RosterEditorBody::showRest() {
    // The guard makes a timeout that arrives after the body is already whole do nothing.
    if (m_wholeShown)
        return;
    m_wholeShown = true;
    m_scroll->widget()->removeEventFilter(this);
    // The copy is taken from m_rows as it is now, so a rebuild made in between is shown in full.
    m_shown = m_rows;
    showRows();
}

void RosterEditorBody::showRows() {
    if (m_shown.showForcesSection)
        showForcesSection();
    else
        showSingleForce();
    // Rows updated in place are laid out before the next frame paints.
    if (isVisible())
        UIUtils::settleLayouts();
}

// Switching modes hides the other widget at once and deletes it later through the event loop.
void RosterEditorBody::showForcesSection() {
    if (m_singleForce) {
        m_singleForce->hide();
        m_singleForce->deleteLater();
        m_singleForce = nullptr;
    }
    if (m_forces) {
        // An existing section only refreshes its list, which reads m_shown.forces. That refresh is
        // deferred while the host is parked.
        refreshKeyedList(m_forceList);
        return;
    }
    m_forces = new ExpansionTile(QStringLiteral("forces"), m_expansion, QStringLiteral("Forces"),
                                 m_column->parentWidget());
    m_forces->setObjectName(QStringLiteral("forcesSection"));
    m_forces->setProperty("card", true);
    m_column->insertWidget(0, m_forces);
    // The force list is bound inside the body builder, so m_forceList stays null until the
    // section's body is first built; refreshKeyedList ignores a null list.
    m_forces->setBodyBuilder([this](QVBoxLayout* layout) {
        std::shared_ptr<const RosterEditorTileFactory> factory = m_factory;
        ExpansionState* expansion = m_expansion;
        m_forceList = bindKeyedList(
            layout, QStringLiteral("forceSection"), [this] { return m_shown.forces; },
            [expansion, factory, host = layout->parentWidget()](const ForceSection& force) {
                return new ForceTile(force, expansion, factory, host);
            },
            [](ForceTile* tile, const ForceSection& force) { tile->setForce(force); });
    });
}

void RosterEditorBody::showSingleForce() {
    if (m_forces) {
        m_forces->hide();
        m_forces->deleteLater();
        m_forces = nullptr;
        m_forceList = nullptr;
    }
    // This needs at least one force in m_shown whenever the forces section is off.
    const ForceSection& force = m_shown.forces.first();
    // Another force in its place gets cards of its own (their expansion keys
    // name the force).
    if (m_singleForce && m_singleForce->force().key != force.key) {
        m_singleForce->hide();
        m_singleForce->deleteLater();
        m_singleForce = nullptr;
    }
    // The same force updates in place, and ForceCards skips the update when the force is equal.
    if (m_singleForce) {
        m_singleForce->setForce(force);
        return;
    }
    m_singleForce = new ForceCards(force, m_expansion, m_factory, m_column->parentWidget());
    m_singleForce->setObjectName(QStringLiteral("forceCards"));
    m_column->insertWidget(0, m_singleForce);
}

UnitTile* RosterEditorBody::makeUnitTile(const UnitRow& row, QWidget* parent) {
    auto* tile = new UnitTile(row, parent);
    connect(tile, &UnitTile::menuValueChosen, this, &RosterEditorBody::triggerUnitMenu);
    // A right swipe duplicates the unit at once. A left swipe looks the unit up in the current
    // army list for its name and asks before removing it; a selection that is no longer found does
    // nothing.
    connect(tile, &UnitTile::unitSwiped, this, [this](const QString& selectionId, SwipeRow::Direction direction) {
        if (!m_state)
            return;
        if (direction == SwipeRow::Direction::Right) {
            m_state->duplicateUnit(selectionId);
            return;
        }
        const auto place = RosterEditorEdits::findUnit(m_controller.currentArmyList(), selectionId);
        if (!place)
            return;
        // The confirmation runs after the dialog closes, so it holds its own QPointer and checks
        // it again, because the state may be gone by then.
        QPointer<RosterEditorState> state = m_state;
        askRemove(QStringLiteral("Remove Unit"), place.unit->name, [state, selectionId] {
            if (state)
                state->removeUnit(selectionId);
        });
    });
    return tile;
}

void RosterEditorBody::openAddEntry(const QString& categoryId, int forceIndex) {
    if (!m_state)
        return;
    // Every category whose id matches opens the add dialog; with no match, nothing happens.
    for (const auto& category : AppController::systemCategories())
        if (category->id == categoryId)
            RosterEditorDialogs::showAddEntryDialog(window(), *m_state, *category, forceIndex);
}

void RosterEditorBody::triggerUnitMenu(const QString& selectionId, const QString& value) {
    // Unknown values are ignored. "deploy" and "undeploy" both toggle deployment, and "remove"
    // removes the unit without the question a swipe asks. The asynchronous actions are started
    // detached under the given label.
    if (!m_state)
        return;
    RosterEditorState& state = *m_state;
    QWidget* owner = window();
    if (value == QLatin1String("edit"))
        startDetached(state.openSelectionEditor(selectionId), QStringLiteral("Opening the selection editor"));
    else if (value == QLatin1String("duplicate"))
        state.duplicateUnit(selectionId);
    else if (value == QLatin1String("rename"))
        RosterEditorDialogs::showRenameDialog(owner, state, selectionId);
    else if (value == QLatin1String("notes"))
        RosterEditorDialogs::showUnitNotesDialog(owner, state, selectionId);
    else if (value == QLatin1String("counters"))
        RosterEditorDialogs::showUnitCountersDialog(owner, state, selectionId);
    else if (value == QLatin1String("deploy") || value == QLatin1String("undeploy"))
        state.toggleDeployment(selectionId);
    else if (value == QLatin1String("attach"))
        RosterEditorDialogs::showAttachDialog(owner, state, selectionId);
    else if (value == QLatin1String("detach"))
        state.detachUnit(selectionId);
    else if (value == QLatin1String("save_default"))
        startDetached(state.saveUnitAsDefault(selectionId), QStringLiteral("Saving a default configuration"));
    else if (value == QLatin1String("reset_default"))
        startDetached(state.resetUnitDefault(selectionId), QStringLiteral("Resetting a default configuration"));
    else if (value == QLatin1String("remove"))
        state.removeUnit(selectionId);
}

void RosterEditorBody::askRemove(const QString& title, const QString& name, std::function<void()> remove) {
    DialogRequest question;
    question.title = title;
    question.message = QStringLiteral("Are you sure you want to remove \"") + name + QStringLiteral("\"?");
    question.actions = {DialogAction{QStringLiteral("Cancel"), {}}, DialogAction{QStringLiteral("Remove"), {}}};
    // The coroutine lambda takes its arguments by value, so they live in its frame across the
    // co_await after askRemove returns. Only the "Remove" answer runs the callback.
    startDetached(
        [](DialogRequest q, std::function<void()> onRemove) -> QCoro::Task<> {
            if (co_await DialogPresenter::instance().show(q) == QStringLiteral("Remove"))
                onRemove();
        }(question, std::move(remove)),
        QStringLiteral("Asking before removing"));
}

RosterItemTile* RosterEditorBody::makeNoteTile(const NoteRow& row, QWidget* parent) {
    auto* tile = new RosterItemTile(row, parent);
    // Both note and counter tiles are wired through connectItemTile.
    connectItemTile(tile);
    return tile;
}

RosterItemTile* RosterEditorBody::makeCounterTile(const CounterRow& row, QWidget* parent) {
    auto* tile = new RosterItemTile(row, parent);
    connectItemTile(tile);
    return tile;
}

// A note and a counter tile ask the same things; each is answered for its
// kind with the row the tile shows now.
void RosterEditorBody::connectItemTile(RosterItemTile* tile) {
    // The kind is fixed when the tile is made. Name, text and value are read from the tile when a
    // signal arrives, so the last setNote or setCounter applies.
    const bool note = tile->kind() == RosterItemTile::Kind::Note;
    QPointer<RosterEditorState> state = m_state;
    connect(tile, &RosterItemTile::editRequested, this, [this, tile, note, state] {
        if (!state)
            return;
        if (note)
            RosterEditorDialogs::showRosterNoteDialog(window(), *state, tile->name(), tile->text());
        else
            RosterEditorDialogs::showRosterCounterDialog(window(), *state, tile->name(), tile->value());
    });
    connect(tile, &RosterItemTile::duplicateRequested, this, [tile, note, state] {
        if (!state)
            return;
        if (note)
            state->duplicateRosterNote(tile->name());
        else
            state->duplicateRosterCounter(tile->name());
    });
    connect(tile, &RosterItemTile::removeRequested, this, [this, tile, note, state] {
        // The name is taken when removal is asked for, so the removal after the dialog names the
        // row the question showed, even if the tile changes or goes away meanwhile.
        const QString name = tile->name();
        askRemove(note ? QStringLiteral("Remove Note") : QStringLiteral("Remove Counter"), name,
                  [state, note, name] {
                      if (!state)
                          return;
                      if (note)
                          state->removeRosterNote(name);
                      else
                          state->removeRosterCounter(name);
                  });
    });
    connect(tile, &RosterItemTile::stepRequested, this, [tile, state](int delta) {
        if (!state)
            return;
        // Only the sign matters: any positive delta increments, and zero or a negative delta
        // decrements.
        if (delta > 0)
            state->incrementRosterCounter(tile->name());
        else
            state->decrementRosterCounter(tile->name());
    });
}
