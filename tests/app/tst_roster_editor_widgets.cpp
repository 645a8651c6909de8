// The roster editor's body, dialogs and title-bar actions, offscreen: the
// tiles by object name, swipes and menus, the add-entry dialog, the roster
// and unit dialogs, the export menu and the constraint status; screenshots
// over real game data.

#include "click_at.h"
#include "cloud_fakes.h"
#include "controller_services.h"
#include "controllers/app_controller.h"
#include "dialog_answers.h"
#include "export_fakes.h"
#include "index_records.h"
#include "list_sync_fakes.h"
#include "modals/roster_editor_dialogs.h"
#include "recording_platform.h"
#include "roster_editor_fixtures.h"
#include "rules/constraints_service.h"
#include "rules/rules_engine.h"
#include "rules/rules_subject.h"
#include "rules_fixtures.h"
#include "screen_test_bed.h"
#include "screens/edit_roster_screen.h"
#include "screens/edit_selection_screen.h"
#include "services/route_arguments.h"
#include "test_support.h"
#include "text_size.h"
#include "theme/app_theme.h"
#include "view_models/add_entry_listing.h"
#include "view_models/roster_editor_layout.h"
#include "view_models/roster_editor_state.h"
#include "view_models/selection_editor.h"
#include "widgets/expansion_tile.h"
#include "widgets/roster_editor_actions.h"
#include "widgets/roster_editor_body.h"
#include "widgets/swipe_row.h"
#include "widgets/widget_dialog_presenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace RosterEditorFixtures;

namespace {

template <typename T = QWidget> T* named(QObject* root, const QString& name) {
    T* found = root->findChild<T*>(name);
    if (!found)
        qWarning("no widget named %s", qPrintable(name));
    return found;
}

// Runs a task without a value to its end.
void finishTask(QCoro::Task<> task) {
    auto outcome = startTask(std::move(task));
    QVERIFY(waitUntilDone(outcome, 60000));
    if (outcome->error)
        std::rethrow_exception(outcome->error);
}

// The labels of an export menu's entries, in order.
QStringList exportLabels(QWidget* menu) {
    QStringList entries;
    for (QPushButton* button : menu->findChildren<QPushButton*>())
        if (button->objectName().startsWith("exportEntry:"))
            entries << button->text().replace("&&", "&");
    return entries;
}

// The newest open editor dialog of that object name.
RosterEditorDialogs::EditorDialog* openDialog(const QString& name) {
    RosterEditorDialogs::EditorDialog* newest = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<RosterEditorDialogs::EditorDialog*>(widget))
            if (dialog->objectName() == name && dialog->isVisible())
                newest = dialog;
    return newest;
}

// Whether a tile is tall enough for what it holds: its content's size hint
// and every label's wrapped text fit inside it.
QString fitProblem(SwipeRow* tile) {
    QWidget* content = tile->content();
    const int contentNeeds =
        content->hasHeightForWidth() ? content->heightForWidth(tile->width()) : content->sizeHint().height();
    if (tile->height() < contentNeeds)
        return QStringLiteral("tile %1 high, its content needs %2").arg(tile->height()).arg(contentNeeds);
    for (QLabel* label : tile->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        const int needed =
            label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        if (label->height() < needed)
            return QStringLiteral("%1 is %2 high, its text needs %3")
                .arg(label->objectName())
                .arg(label->height())
                .arg(needed);
        const QRect inTile(label->mapTo(tile, QPoint(0, 0)), label->size());
        if (!tile->rect().contains(inTile))
            return label->objectName() + QStringLiteral(" lies outside its tile");
    }
    return QString();
}

// Whether every widget in `window` looks as a fresh styling makes it look: a
// property the theme's rules read, set after the widget was first styled,
// shows only once it is styled again.
QString stylingProblem(QWidget* window) {
    QCoreApplication::processEvents();
    const QImage before = window->grab().toImage();
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* widget : widgets) {
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
    }
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    const QImage after = window->grab().toImage();
    if (before == after)
        return QString();
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    before.save(folder + QStringLiteral("/styling_before.png"));
    after.save(folder + QStringLiteral("/styling_after.png"));
    return QStringLiteral("styled again, the window looks different (styling_before/after.png)");
}

// Whether a list dialog scrolls sideways or cuts a row: no horizontal
// scroll bar shows, and every tile and its buttons lie inside the list's
// viewport.
QString sidewaysProblem(QWidget* dialog) {
    auto* scroll = dialog->findChild<QScrollArea*>();
    if (!scroll)
        return QStringLiteral("no scrolling list");
    if (scroll->horizontalScrollBar()->isVisible())
        return QStringLiteral("a horizontal scroll bar shows");
    QWidget* viewport = scroll->viewport();
    for (QFrame* tile : scroll->widget()->findChildren<QFrame*>()) {
        if (!tile->objectName().startsWith(QStringLiteral("entryTile:")) || !tile->isVisible())
            continue;
        QList<QWidget*> parts{tile};
        for (QAbstractButton* button : tile->findChildren<QAbstractButton*>())
            parts.append(button);
        for (QWidget* part : parts) {
            const QRect inView(part->mapTo(viewport, QPoint(0, 0)), part->size());
            if (inView.left() < 0 || inView.right() > viewport->width() - 1)
                return QStringLiteral("%1 of %2 spans %3..%4, the list shows 0..%5")
                    .arg(part->objectName(), tile->objectName())
                    .arg(inView.left())
                    .arg(inView.right())
                    .arg(viewport->width() - 1);
        }
    }
    return QString();
}

} // namespace

class TestRosterEditorWidgets : public QObject, private ScreenTestBed {
    Q_OBJECT

    std::unique_ptr<ControllerServices> services;
    std::shared_ptr<AppController> controller;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<RosterEditorState> state;
    RosterEditorBody* body = nullptr;
    RosterEditorActions* actions = nullptr;
    std::shared_ptr<Force> army;

    void build(std::shared_ptr<ArmyList> roster) {
        controller->setCurrentArmyList(roster);
        state = std::make_unique<RosterEditorState>(*controller);
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        auto* layout = new QVBoxLayout(window.get());
        actions = new RosterEditorActions(*controller, *state, window.get());
        body = new RosterEditorBody(*controller, *state, window.get());
        layout->addWidget(actions);
        layout->addWidget(body, 1);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Makes the catalogue list an entry in "Configuration", so that the card
    // with the roster's notes and counters is shown.
    void showConfiguration() {
        auto entry = IndexRecords::entry("cfg", "Detachment Choice", QStringLiteral("upgrade"));
        entry->categoryLinks = SharedList<CategoryLink>{IndexRecords::categoryLink(kConfiguration, true)};
        controller->rulesContext().index.selectionEntriesFromLinks.append(entry);
    }

private slots:
    void initTestCase() { AppTheme::apply(); }

    void init() {
        startBed(WithDataDir | WithNotifier | WithDialogs | WithRoutes);
        services = std::make_unique<ControllerServices>();
        controller = std::make_shared<AppController>();
        controller->rulesContext().currentGameSystem = std::make_shared<const GameSystem>();
        controller->rulesContext().currentCatalogue = loadRulesCatalogue(QStringLiteral("unit_creation.cat"));
        controller->populateSharedSelectionEntries();
        stack->push(QStringLiteral("/edit-roster"));
        army = force(QStringLiteral("f1"), QStringLiteral("Army"));
        Selection* captain = army->appendSelection(unit("cap", "Captain <b>Bold</b>", kCharacter));
        addProfile(*captain, "Leader", "Abilities", "Description", "Leads.");
        Selection* squad = army->appendSelection(unit("sq", "Squad", kBattleline));
        squad->appendSelection(child("sgt", "Sergeant", 1, 0));
        squad->appendSelection(child("bolt", "Bolters", 4, 5));
        captain->appendSelection(child("sword", "Sword", 1, 0));
        captain->attached = QStringLiteral("sq");
    }

    void cleanup() {
        window.reset();
        state.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<RouteDialog*>(widget))
                delete widget;
        controller.reset();
        services.reset();
        endBed();
    }

    void tilesShowTheRows() {
        build(roster({army}));
        QVERIFY(!named(body, "bodyProgress")->isVisible());
        auto* captain = named<SwipeRow>(body, "unitTile:cap");
        QVERIFY(captain);
        // Names from data are plain text.
        QCOMPARE(named<QLabel>(captain, "nameLabel")->text(), QStringLiteral("Captain <b>Bold</b>"));
        QCOMPARE(named<QLabel>(captain, "nameLabel")->textFormat(), Qt::PlainText);
        QCOMPARE(named<QLabel>(captain, "summaryLabel")->text(), QStringLiteral("• Sword\n• Attached to: Squad"));
        auto* squad = named<SwipeRow>(body, "unitTile:sq");
        QCOMPARE(named<QLabel>(squad, "summaryLabel")->text(), QStringLiteral("• Sergeant\n• 4x Bolters"));
        QCOMPARE(named<QLabel>(squad, "pointsLabel")->text(), QStringLiteral("20 pts"));
        // Each tile is a card: the theme's card rule reaches its content.
        settle();
        const QImage shot = window->grab().toImage();
        for (SwipeRow* tile : {captain, squad}) {
            const QPoint inside = tile->mapTo(window.get(), QPoint(tile->width() / 2, tile->height() - 3));
            QCOMPARE(shot.pixelColor(inside), AppColors::cardBackground());
        }
        // One force: its cards directly, no Forces section.
        QVERIFY(!body->findChild<QWidget*>("forcesSection"));
        QVERIFY(named(body, "categoryCard:category_" + kAlliedUnits));
        QVERIFY(named(body, "categoryCard:category_other"));
    }

    // A recalculation keeps every tile and updates the changed ones in place;
    // a new unit adds its tile, a removed one takes its tile away.
    void tilesAreUpdatedInPlace() {
        showConfiguration();
        auto list = roster({army});
        list->setCounter("Turn", 0);
        list->setNamedNote("Plan", "Hold <i>the</i> line");
        build(list);
        auto* captain = named<SwipeRow>(body, "unitTile:cap");
        auto* squad = named<SwipeRow>(body, "unitTile:sq");
        auto* config = named<ExpansionTile>(body, "categoryCard:category_" + kConfiguration);
        QVERIFY(captain && squad && config);
        auto* note = named<SwipeRow>(config, "noteTile:note_0_Plan");
        auto* counter = named<SwipeRow>(config, "counterTile:counter_0_Turn");
        QVERIFY(note && counter);
        // Stored sanitised, shown as plain text.
        QCOMPARE(named<QLabel>(note, "textLabel")->text(), QStringLiteral("Hold the line"));
        QCOMPARE(named<QLabel>(note, "textLabel")->textFormat(), Qt::PlainText);
        QCOMPARE(named<QLabel>(counter, "valueLabel")->text(), QStringLiteral("0"));
        const int rebuilds = body->rebuildCount();

        // Plus on the counter tile (a plain save): the same tile shows the new value.
        named<QToolButton>(counter, "plusButton")->click();
        settle();
        QCOMPARE(list->counters->value("Turn"), std::optional<int64_t>(1));
        QCOMPARE(named<SwipeRow>(body, "counterTile:counter_0_Turn"), counter);
        QCOMPARE(named<QLabel>(counter, "valueLabel")->text(), QStringLiteral("1"));
        QCOMPARE(named<SwipeRow>(body, "noteTile:note_0_Plan"), note);

        // A note tile's menu edits the note it shows now.
        list->setNamedNote("Plan", "Screen the flank");
        controller->setCurrentArmyList(list);
        settle();
        QCOMPARE(named<SwipeRow>(body, "noteTile:note_0_Plan"), note);
        QCOMPARE(named<QLabel>(note, "textLabel")->text(), QStringLiteral("Screen the flank"));
        note->findChild<QMenu*>()->actions().first()->trigger();
        auto* edit = openDialog("rosterNoteDialog");
        QVERIFY(edit);
        QCOMPARE(named<QPlainTextEdit>(edit, "noteContentField")->toPlainText(), QStringLiteral("Screen the flank"));
        edit->finish();

        // A rename recalculates: the same tiles show the new name and the
        // attachment line that names it.
        QVERIFY(state->renameUnit("sq", "Veterans"));
        settle();
        QVERIFY(body->rebuildCount() > rebuilds);
        QCOMPARE(named<SwipeRow>(body, "unitTile:sq"), squad);
        QCOMPARE(named<QLabel>(squad, "nameLabel")->text(), QStringLiteral("Veterans"));
        QCOMPARE(named<SwipeRow>(body, "unitTile:cap"), captain);
        QCOMPARE(named<QLabel>(captain, "summaryLabel")->text(), QStringLiteral("• Sword\n• Attached to: Veterans"));

        // A copy adds one tile; a removal takes it away again.
        captain->swipe(SwipeRow::Direction::Right);
        settle();
        const QString copyId = army->selections().back()->id;
        auto* copy = named<SwipeRow>(body, "unitTile:" + copyId);
        QVERIFY(copy);
        QCOMPARE(named<SwipeRow>(body, "unitTile:cap"), captain);
        QCOMPARE(named<SwipeRow>(body, "unitTile:sq"), squad);
        QPointer<SwipeRow> gone(copy);
        named<QMenu>(copy, "unitMenu")->findChild<QAction*>("menu:remove")->trigger();
        settle();
        QVERIFY(!gone || !gone->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!gone);
        QCOMPARE(named<SwipeRow>(body, "unitTile:cap"), captain);
    }

    // A click on a tile's text (its name, its summary, its badge, a note's
    // text, a counter's name) opens what a tap on the tile opens: the press
    // goes through the label to the tile, as for a player.
    void clickingATilesTextOpensIt_data() {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("opens"); // route or dialog name
        QTest::newRow("unit name") << "unitTile:sq"
                                   << "nameLabel"
                                   << "/edit-selection";
        QTest::newRow("unit summary") << "unitTile:sq"
                                      << "summaryLabel"
                                      << "/edit-selection";
        QTest::newRow("unit points") << "unitTile:sq"
                                     << "pointsLabel"
                                     << "/edit-selection";
        QTest::newRow("note name") << "noteTile:note_0_Plan"
                                   << "nameLabel"
                                   << "rosterNoteDialog";
        QTest::newRow("note text") << "noteTile:note_0_Plan"
                                   << "textLabel"
                                   << "rosterNoteDialog";
        QTest::newRow("counter name") << "counterTile:counter_0_Turn"
                                      << "nameLabel"
                                      << "rosterCounterDialog";
        QTest::newRow("counter value") << "counterTile:counter_0_Turn"
                                       << "valueLabel"
                                       << "rosterCounterDialog";
    }
    void clickingATilesTextOpensIt() {
        QFETCH(QString, tile);
        QFETCH(QString, label);
        QFETCH(QString, opens);
        showConfiguration();
        auto list = roster({army});
        list->setCounter("Turn", 2);
        list->setNamedNote("Plan", "Hold the line");
        build(list);
        auto* row = named<SwipeRow>(body, tile);
        QVERIFY(row);
        auto* text = named<QLabel>(row, label);
        QVERIFY(text && text->isVisible());
        QVERIFY(clickOn(text));
        settle();
        if (opens.startsWith(QLatin1Char('/'))) {
            QTRY_COMPARE(stack->top()->name, opens);
        } else {
            QTRY_VERIFY(openDialog(opens));
            openDialog(opens)->finish();
        }
        // Text on a tile is not selectable: the press belongs to the tile.
        QVERIFY(!(text->textInteractionFlags() & Qt::TextSelectableByMouse));
    }

    // Every change to a unit shows on its tile at once, and the tile grows
    // to show all of it: an attachment's line, then more summary lines.
    void aUnitsTileFollowsEveryChangeAtOnce() {
        army->selections().front()->attached.reset();
        auto list = roster({army});
        build(list);
        settle();
        auto* captain = named<SwipeRow>(body, "unitTile:cap");
        QVERIFY(captain);
        QCOMPARE(named<QLabel>(captain, "summaryLabel")->text(), QStringLiteral("• Sword"));
        const QString badgeSheet = named<QLabel>(captain, "pointsLabel")->styleSheet();
        const QColor badgeColour = named<QLabel>(captain, "pointsLabel")->palette().color(QPalette::Window);

        QVERIFY(state->attachUnit("cap", "sq"));
        settle();
        QCOMPARE(named<SwipeRow>(body, "unitTile:cap"), captain);
        QCOMPARE(named<QLabel>(captain, "summaryLabel")->text(),
                 QStringLiteral("• Sword\n• Attached to: Squad"));
        // Within a few turns of the event loop (each layout level asks the next).
        QTRY_VERIFY2_WITH_TIMEOUT(fitProblem(captain).isEmpty(), qPrintable(fitProblem(captain)), 1000);
        QCOMPARE(named<QLabel>(captain, "pointsLabel")->styleSheet(), badgeSheet);
        QCOMPARE(named<QLabel>(captain, "pointsLabel")->palette().color(QPalette::Window), badgeColour);

        // Two options more on the leader (a warlord and an enhancement): four lines.
        Selection* leader = army->selections().front().get();
        leader->appendSelection(child("warlord", "Warlord", 1, -1));
        leader->appendSelection(child("relic", "Artificer Armour", 1, 10));
        controller->updateArmyList(list);
        settle();
        QCOMPARE(named<QLabel>(captain, "summaryLabel")->text().count(QLatin1Char('\n')), 3);
        // Within a few turns of the event loop (each layout level asks the next).
        QTRY_VERIFY2_WITH_TIMEOUT(fitProblem(captain).isEmpty(), qPrintable(fitProblem(captain)), 1000);
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        QVERIFY(window->grab().save(folder + "/roster_editor_tile_grows.png"));
    }

    // Two forces: the "Forces" section with a card per force; one force:
    // its cards directly; none: an empty "Forces" section.
    void theForcesSectionFollowsTheForces() {
        auto allies = force(QStringLiteral("f2"), QStringLiteral("Allies"));
        allies->appendSelection(unit("ally", "Ally", kBattleline));
        build(roster({army, allies}));
        auto* forces = named<ExpansionTile>(body, "forcesSection");
        QVERIFY(forces);
        auto* first = named<ExpansionTile>(forces, "forceSection:force_0_f1");
        auto* second = named<ExpansionTile>(forces, "forceSection:force_1_f2");
        QVERIFY(first && second);
        QCOMPARE(second->title(), QStringLiteral("Allies"));
        QVERIFY(named<SwipeRow>(second, "unitTile:ally"));
        QVERIFY(!second->findChild<SwipeRow*>("unitTile:sq"));
        QVERIFY(named<SwipeRow>(first, "unitTile:sq"));
        const QString styling = stylingProblem(window.get());
        QVERIFY2(styling.isEmpty(), qPrintable(styling));

        controller->setCurrentArmyList(roster({army}));
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!body->findChild<QWidget*>("forcesSection"));
        QVERIFY(named<SwipeRow>(body, "unitTile:sq")->isVisible());
        QVERIFY(!body->findChild<SwipeRow*>("unitTile:ally"));

        controller->setCurrentArmyList(roster({}));
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        forces = named<ExpansionTile>(body, "forcesSection");
        QVERIFY(forces && forces->isVisible());
        QVERIFY(!body->findChild<SwipeRow*>());
    }

    // A collapsed card makes no tiles; it brings them up to date when it opens.
    void aCollapsedCardCatchesUpWhenOpened() {
        auto list = roster({army});
        build(list);
        auto* card = named<ExpansionTile>(body, "categoryCard:category_other");
        QVERIFY(card && card->isExpanded());
        auto* squad = named<SwipeRow>(card, "unitTile:sq");
        QTest::mouseClick(card->header(), Qt::LeftButton);
        QVERIFY(!card->isExpanded());
        army->appendSelection(unit("sq2", "Second Squad", kBattleline));
        body->rebuildNow();
        settle();
        QVERIFY(!card->findChild<SwipeRow*>("unitTile:sq2"));
        QTest::mouseClick(card->header(), Qt::LeftButton);
        QVERIFY(card->isExpanded());
        QTRY_VERIFY(card->findChild<SwipeRow*>("unitTile:sq2"));
        QVERIFY(named<SwipeRow>(card, "unitTile:sq2")->isVisible());
        QCOMPARE(named<SwipeRow>(card, "unitTile:sq"), squad);
    }

    // In a shown window the body's first build makes the cards and tiles of
    // about one window height: its first frame shows a full view and not
    // every tile; the rest come on the turn after it, without a rebuild, and
    // a tile made then can be scrolled to. A body built before its window
    // shows makes every tile at once. With two forces the last squad is the
    // second force's.
    void aShownWindowGetsAScreenfulFirst_data() {
        QTest::addColumn<int>("forces");
        QTest::newRow("one force") << 1;
        QTest::newRow("the Forces section") << 2;
    }

    void aShownWindowGetsAScreenfulFirst() {
        QFETCH(int, forces);
        constexpr int kSquads = 40;
        QList<std::shared_ptr<Force>> list{army};
        if (forces == 2)
            list << force(QStringLiteral("f2"), QStringLiteral("Allies"));
        for (int i = 0; i < kSquads; ++i) {
            Selection* squad = list.last()->appendSelection(
                unit(QStringLiteral("u%1").arg(i), QStringLiteral("Squad %1").arg(i), kBattleline));
            squad->appendSelection(child(QStringLiteral("s%1").arg(i), "Sergeant", 1, 0));
        }
        int units = 0;
        for (const auto& held : list)
            units += int(held->selections().size());
        build(roster(list));
        QVERIFY(body->isWholeBodyShown());
        QCOMPARE(body->findChildren<UnitTile*>().size(), units);

        window.reset();
        window = std::make_unique<QWidget>();
        window->resize(900, 600);
        auto* layout = new QVBoxLayout(window.get());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        body = new RosterEditorBody(*controller, *state, window.get());
        auto* scroll = named<QScrollArea>(body, "rosterEditorScroll");
        struct FirstFrame : QObject {
            RosterEditorBody* body = nullptr;
            QScrollArea* scroll = nullptr;
            qsizetype tiles = -1;
            int listHeight = 0;
            int viewHeight = 0;
            bool eventFilter(QObject* watched, QEvent* event) override {
                if (event->type() == QEvent::Paint && tiles < 0) {
                    tiles = body->findChildren<UnitTile*>().size();
                    listHeight = scroll->widget()->sizeHint().height();
                    viewHeight = scroll->viewport()->height();
                }
                return QObject::eventFilter(watched, event);
            }
        } first;
        first.body = body;
        first.scroll = scroll;
        scroll->widget()->installEventFilter(&first);
        layout->addWidget(body, 1);
        QVERIFY(!body->isWholeBodyShown());
        QTRY_VERIFY(first.tiles >= 0);
        QVERIFY2(first.tiles > 0 && first.tiles < units, qPrintable(QString::number(first.tiles)));
        QVERIFY2(first.viewHeight > 300 && first.listHeight >= first.viewHeight,
                 qPrintable(QStringLiteral("%1 of %2").arg(first.listHeight).arg(first.viewHeight)));
        QTRY_VERIFY(body->isWholeBodyShown());
        QCOMPARE(body->findChildren<UnitTile*>().size(), units);
        QCOMPARE(body->rebuildCount(), 1);
        auto* last = named<SwipeRow>(body, QStringLiteral("unitTile:u%1").arg(kSquads - 1));
        auto scrolledTo = [&] {
            scroll->ensureWidgetVisible(last);
            const QRect inView(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
            return last->isVisible() && scroll->viewport()->rect().contains(inView);
        };
        QTRY_VERIFY(scrolledTo());
        QVERIFY(scroll->verticalScrollBar()->value() > 0);
        const QString styling = stylingProblem(window.get());
        QVERIFY2(styling.isEmpty(), qPrintable(styling));
    }

    void swipesAndMenus() {
        auto sync = std::make_shared<RecordingListSyncService>();
        ServiceRegistry::instance().put<ListSyncService>(sync);
        build(roster({army}));
        // Right: a copy at the end, keeping its attachment.
        named<SwipeRow>(body, "unitTile:cap")->swipe(SwipeRow::Direction::Right);
        QCOMPARE(army->selections().size(), size_t(3));
        QCOMPARE(army->selections().back()->attached, std::optional<QString>("sq"));
        QCOMPARE(sync->count("debouncedSyncSingleList roster-1"), 1);
        settle();
        // Left: asks first; Cancel keeps, Remove removes.
        named<SwipeRow>(body, "unitTile:sq")->swipe(SwipeRow::Direction::Left);
        QTRY_COMPARE(dialogs->openCount(), 1);
        QCOMPARE(dialogs->top().title, QStringLiteral("Remove Unit"));
        QCOMPARE(dialogs->top().message, QStringLiteral("Are you sure you want to remove \"Squad\"?"));
        dialogs->press("Cancel");
        settle();
        QCOMPARE(army->selections().size(), size_t(3));
        named<SwipeRow>(body, "unitTile:sq")->swipe(SwipeRow::Direction::Left);
        QTRY_COMPARE(dialogs->openCount(), 1);
        dialogs->press("Remove");
        QTRY_COMPARE(army->selections().size(), size_t(2));
        // Removing the squad cleared the attachments to it.
        QVERIFY(!army->selections()[0]->attached);
        settle();
        // The menu's remove does not ask.
        const QString copyId = army->selections().back()->id;
        auto* menu = named<SwipeRow>(body, "unitTile:" + copyId)->findChild<QMenu*>("unitMenu");
        QVERIFY(menu);
        QStringList labels;
        for (QAction* action : menu->actions())
            labels << action->text();
        QCOMPARE(labels, (QStringList{"Edit", "Duplicate", "Rename", "Notes", "Counters", "Attach",
                                      "Save as default config", "Reset default config", "Remove"}));
        menu->findChild<QAction*>("menu:remove")->trigger();
        QCOMPARE(army->selections().size(), size_t(1));
        QCOMPARE(dialogs->requests.size(), 2);
    }

    // A unit's "⋮" looks like every other "⋮" once its menu has closed,
    // however it closed: a click beside the menu, Escape, or a chosen entry;
    // it is lit only while the pointer is on it.
    void aUnitsMenuButtonLooksLikeTheOthersOnceItsMenuCloses_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("pointerStays");
        QTest::newRow("a click outside the menu") << "outside" << false;
        QTest::newRow("Escape, the pointer moved away") << "Escape" << false;
        QTest::newRow("an entry chosen") << "Duplicate" << false;
        QTest::newRow("Escape, the pointer still on the button") << "Escape" << true;
    }
    void aUnitsMenuButtonLooksLikeTheOthersOnceItsMenuCloses() {
        QFETCH(QString, how);
        QFETCH(bool, pointerStays);
        build(roster({army}));
        settle();
        auto* pressed = named<QToolButton>(named<SwipeRow>(body, "unitTile:sq"), "menuButton");
        auto* other = named<QToolButton>(named<SwipeRow>(body, "unitTile:cap"), "menuButton");
        QCOMPARE(pressed->size(), other->size());
        // The pointer comes from outside the window to a point of it away
        // from both buttons and from the menu.
        const QPoint away(8, window->height() - 8);
        QCursor::setPos(window->mapToGlobal(QPoint(-20, -20)));
        QTest::mouseMove(window.get(), away);
        settle();
        const QImage untouched = other->grab().toImage();
        QCOMPARE(pressed->grab().toImage(), untouched);
        // It comes onto the button, which lights up.
        const QPoint onButton = pressed->mapTo(window.get(), pressed->rect().center());
        QTest::mouseMove(window.get(), onButton);
        settle();
        QVERIFY(pressed->underMouse());
        const QImage lit = pressed->grab().toImage();
        QVERIFY(lit != untouched);

        bool closed = false;
        // The menu runs its own loop while it is open: it is closed from a timer.
        std::function<void(int)> closeWhenShown = [&](int tries) {
            QMenu* menu = nullptr;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* shown = qobject_cast<QMenu*>(top); shown && shown->isVisible())
                    menu = shown;
            if (!menu) {
                if (tries > 0)
                    QTimer::singleShot(20, [&, tries] { closeWhenShown(tries - 1); });
                return;
            }
            closed = true;
            QTest::mouseRelease(menu, Qt::LeftButton, Qt::NoModifier,
                                menu->mapFromGlobal(window->mapToGlobal(onButton)));
            // The menu holds the pointer: on X the button then hears nothing
            // of the pointer leaving it, and keeps its light.
            pressed->setAttribute(Qt::WA_UnderMouse, true);
            if (how == QStringLiteral("outside")) {
                QTest::mouseMove(window.get(), away);
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                                  menu->mapFromGlobal(window->mapToGlobal(away)));
            } else if (how == QStringLiteral("Escape")) {
                if (!pointerStays)
                    QTest::mouseMove(window.get(), away);
                QTest::keyClick(menu, Qt::Key_Escape);
            } else {
                for (QAction* action : menu->actions()) {
                    if (action->text() != how)
                        continue;
                    QTest::mouseMove(menu, menu->actionGeometry(action).center());
                    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                                      menu->actionGeometry(action).center());
                }
            }
            if (menu->isVisible())
                menu->close();
        };
        QTimer::singleShot(0, [&] { closeWhenShown(100); });
        // The press opens the menu (the release then goes to the menu).
        QWidget* under = widgetUnder(window.get(), onButton);
        QCOMPARE(under, pressed);
        QTest::mousePress(under, Qt::LeftButton, Qt::NoModifier, under->mapFrom(window.get(), onButton));
        QVERIFY(spinUntil([&] { return closed; }, 5000));
        settle();
        pressed = named<QToolButton>(named<SwipeRow>(body, "unitTile:sq"), "menuButton");
        QVERIFY(!pressed->isDown());
        QCOMPARE(pressed->underMouse(), pointerStays);
        QCOMPARE(pressed->grab().toImage(), pointerStays ? lit : untouched);
        // The pointer passing over it and on lights it and puts it out again.
        QTest::mouseMove(window.get(), away + QPoint(4, 0));
        QTest::mouseMove(window.get(), onButton);
        settle();
        QCOMPARE(pressed->grab().toImage(), lit);
        QTest::mouseMove(window.get(), onButton - QPoint(100, 0));
        QTest::mouseMove(window.get(), away);
        settle();
        QCOMPARE(pressed->grab().toImage(), untouched);
    }

    void rosterCountersAndNotes() {
        auto list = roster({army});
        list->setCounter("Turn", 0);
        list->setNamedNote("Plan", "Hold <i>the</i> line");
        // Configuration is shown when the catalogue has an entry in it: not here,
        // so the rows exist in the model only when it is visible.
        build(list);
        const auto& rows = body->layoutRows();
        QVERIFY(!rows.forces.isEmpty());
        // Counter changes through the state: minus at 0 gives -1, plain save.
        QSignalSpy recalculations(controller.get(), &AppController::constraintViolationsChanged);
        state->decrementRosterCounter("Turn");
        QCOMPARE(list->counters->value("Turn"), std::optional<int64_t>(-1));
        QCOMPARE(recalculations.size(), 0);

        // The counter dialog: refusal keeps it open, Save closes it.
        auto* dialog = RosterEditorDialogs::showRosterCounterDialog(window.get(), *state, QString(), 0);
        QCOMPARE(stack->top()->name, QStringLiteral("Counter"));
        named<QLineEdit>(dialog, "counterNameField")->setText("<b></b>");
        named<QPushButton>(dialog, "saveButton")->click();
        QCOMPARE(notifier->snackbars.last().message, QStringLiteral("Counter name cannot be empty"));
        QCOMPARE(stack->top()->name, QStringLiteral("Counter"));
        named<QLineEdit>(dialog, "counterNameField")->setText("Turn");
        named<QPushButton>(dialog, "saveButton")->click();
        QCOMPARE(notifier->snackbars.last().message, QStringLiteral("A counter with that name already exists"));
        named<QLineEdit>(dialog, "counterNameField")->setText("CP");
        named<QLineEdit>(dialog, "counterValueField")->setText("0x1F");
        QCOMPARE(named<QLineEdit>(dialog, "counterValueField")->inputMethodHints(), Qt::ImhFormattedNumbersOnly);
        named<QPushButton>(dialog, "saveButton")->click();
        QCOMPARE(stack->top()->name, QStringLiteral("/edit-roster"));
        QCOMPARE(list->counters->value("CP"), std::optional<int64_t>(31));

        auto* note = RosterEditorDialogs::showRosterNoteDialog(window.get(), *state, "Plan", "Hold the line");
        named<QLineEdit>(note, "noteNameField")->setText("Plan 2");
        named<QPushButton>(note, "saveButton")->click();
        QCOMPARE(list->notes->keys(), QStringList{"Plan 2"});

        // The copy of a counter with a name of 50 characters is longer than a
        // new name may be: its dialog shows it whole and saves the copy.
        const QString longName(50, 'a');
        list->setCounter(longName, 3);
        list->duplicateCounter(longName);
        auto* copy = RosterEditorDialogs::showRosterCounterDialog(window.get(), *state, longName + " Copy", 3);
        QCOMPARE(named<QLineEdit>(copy, "counterNameField")->text(), longName + " Copy");
        named<QLineEdit>(copy, "counterValueField")->setText("5");
        QVERIFY(clickOn(named<QPushButton>(copy, "saveButton")));
        QCOMPARE(stack->top()->name, QStringLiteral("/edit-roster"));
        QCOMPARE(list->counters->value(longName), std::optional<int64_t>(3));
        QCOMPARE(list->counters->value(longName + " Copy"), std::optional<int64_t>(5));
    }

    void unitDialogs() {
        build(roster({army}));
        // Rename: blank keeps the dialog open.
        auto* rename = RosterEditorDialogs::showRenameDialog(window.get(), *state, "sq");
        QCOMPARE(named<QLineEdit>(rename, "renameField")->maxLength(), 50);
        named<QLineEdit>(rename, "renameField")->setText("   ");
        named<QPushButton>(rename, "renameButton")->click();
        QCOMPARE(stack->top()->name, QStringLiteral("Rename Selection"));
        named<QLineEdit>(rename, "renameField")->setText("Vet{er}ans");
        named<QPushButton>(rename, "renameButton")->click();
        QCOMPARE(army->selections()[1]->name, QStringLiteral("Veterans"));
        QCOMPARE(stack->top()->name, QStringLiteral("/edit-roster"));

        // Counters: the list closes and opens again after each change.
        RosterEditorDialogs::showUnitCountersDialog(window.get(), *state, "sq");
        named<QPushButton>(openDialog("unitCountersDialog"), "addCounterButton")->click();
        auto* edit = openDialog("unitCounterDialog");
        QVERIFY(edit);
        named<QLineEdit>(edit, "counterNameField")->setText("Wounds");
        named<QPushButton>(edit, "saveButton")->click();
        auto* list = openDialog("unitCountersDialog");
        QVERIFY(list);
        named<QToolButton>(list, "minusButton")->click();
        list = openDialog("unitCountersDialog");
        QCOMPARE(named<QLabel>(list, "valueLabel")->text(), QStringLiteral("-1"));
        named<QToolButton>(list, "duplicateButton")->click();
        named<QToolButton>(openDialog("unitCountersDialog"), "duplicateButton")->click();
        QCOMPARE(army->selections()[1]->counters->keys(), (QStringList{"Wounds", "Wounds Copy", "Wounds Copy 1"}));
        // Cancel on the edit dialog does not reopen the list.
        named<QToolButton>(openDialog("unitCountersDialog"), "editButton")->click();
        named<QPushButton>(openDialog("unitCounterDialog"), "cancelButton")->click();
        QCOMPARE(stack->top()->name, QStringLiteral("/edit-roster"));

        // Attach, then the menu offers Detach, which asks nothing.
        army->selections()[0]->attached.reset();
        RosterEditorDialogs::showAttachDialog(window.get(), *state, "cap");
        named<QPushButton>(openDialog("attachDialog"), "attachTile:sq")->click();
        QCOMPARE(army->selections()[0]->attached, std::optional<QString>("sq"));
        QVERIFY(state->unitMenuValues("cap").contains("detach"));
        body->triggerUnitMenu("cap", "detach");
        QVERIFY(!army->selections()[0]->attached);
        QCOMPARE(dialogs->requests.size(), 0);
    }

    // Every question of the editor whose action removes or resets something,
    // opened as a player opens it and answered with Enter and no click:
    // Enter answers "Cancel", and the unit, note, counter or saved default
    // is still there. (A unit's counter: removingAUnitCounterAsksOverTheCountersDialog.)
    void enterRemovesNothing_data() {
        QTest::addColumn<QString>("question");
        for (const char* title : {"Remove Unit", "Remove Note", "Remove Counter", "Reset Default Configuration"})
            QTest::newRow(title) << QString::fromUtf8(title);
    }
    void enterRemovesNothing() {
        QFETCH(QString, question);
        showConfiguration();
        auto list = roster({army});
        list->setCounter("Turn", 0);
        list->setNamedNote("Plan", "Hold the line");
        build(list);
        ShownDialogs shown(window.get(), *stack);
        const QString entry = EntryPath::lastSegment(army->selections()[1]->entryId);
        const auto hasDefault = [&] {
            auto outcome = startTask(controller->hasUnitDefaultConfig(entry));
            return waitUntilDone(outcome) && outcome->value && *outcome->value;
        };
        if (question == QStringLiteral("Remove Unit")) {
            QVERIFY(dragAcross(named<SwipeRow>(body, "unitTile:sq"), -0.6));
        } else if (question == QStringLiteral("Remove Note")) {
            QVERIFY(dragAcross(named<SwipeRow>(body, "noteTile:note_0_Plan"), -0.6));
        } else if (question == QStringLiteral("Remove Counter")) {
            QVERIFY(dragAcross(named<SwipeRow>(body, "counterTile:counter_0_Turn"), -0.6));
        } else {
            finishTask(state->saveUnitAsDefault("sq"));
            QVERIFY(hasDefault());
            body->triggerUnitMenu("sq", "reset_default");
        }
        QVERIFY(spinUntil([&] { return shown.top() != nullptr; }));
        QCOMPARE(shown.topTitle(), question);
        QVERIFY(answerDialog(shown.top(), DialogAnswer::Enter));
        QVERIFY(spinUntil([&] { return !shown.top(); }));
        settle();
        QCOMPARE(army->selections().size(), size_t(2));
        QCOMPARE(list->notes->keys(), QStringList{"Plan"});
        QCOMPARE(list->counters->keys(), QStringList{"Turn"});
        if (question == QStringLiteral("Reset Default Configuration"))
            QVERIFY(hasDefault());
    }

    // Enter in the fields of the Counter and Rename dialogs saves, as the
    // dialog's Save or Rename would: the dialog closes with the edit made.
    void enterInTheFieldsSaves_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("field");
        QTest::newRow("roster counter, in its name") << "rosterCounterDialog" << "counterNameField";
        QTest::newRow("roster counter, in its value") << "rosterCounterDialog" << "counterValueField";
        QTest::newRow("unit counter, in its name") << "unitCounterDialog" << "counterNameField";
        QTest::newRow("unit counter, in its value") << "unitCounterDialog" << "counterValueField";
        QTest::newRow("rename selection") << "renameDialog" << "renameField";
    }
    void enterInTheFieldsSaves() {
        QFETCH(QString, dialog);
        QFETCH(QString, field);
        auto list = roster({army});
        build(list);
        Selection* squad = army->selections()[1].get();
        RosterEditorDialogs::EditorDialog* opened = nullptr;
        if (dialog == QStringLiteral("rosterCounterDialog"))
            opened = RosterEditorDialogs::showRosterCounterDialog(window.get(), *state, QString(), 0);
        else if (dialog == QStringLiteral("unitCounterDialog"))
            opened = RosterEditorDialogs::showUnitCounterDialog(window.get(), *state, "sq", QString(), 0);
        else
            opened = RosterEditorDialogs::showRenameDialog(window.get(), *state, "sq");
        QVERIFY(opened);
        QPointer<RosterEditorDialogs::EditorDialog> guard(opened);
        if (dialog == QStringLiteral("renameDialog")) {
            named<QLineEdit>(opened, "renameField")->setText("Veterans");
        } else {
            named<QLineEdit>(opened, "counterNameField")->setText("CP");
            named<QLineEdit>(opened, "counterValueField")->setText("3");
        }
        named<QLineEdit>(opened, field)->setFocus();
        const bool renaming = dialog == QStringLiteral("renameDialog");
        QVERIFY(named<QPushButton>(opened, renaming ? "renameButton" : "saveButton")->isDefault());
        if (dialog == QStringLiteral("rosterCounterDialog") && field == QStringLiteral("counterNameField")) {
            settle();
            const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(opened->grab().toImage().save(folder + QStringLiteral("/dialog_counter.png")));
        }
        QVERIFY(answerDialog(opened, DialogAnswer::Enter));
        settle();
        QVERIFY(!guard || !guard->isVisible());
        if (dialog == QStringLiteral("rosterCounterDialog")) {
            QVERIFY(list->counters);
            QCOMPARE(list->counters->value("CP"), std::optional<int64_t>(3));
        } else if (dialog == QStringLiteral("unitCounterDialog")) {
            QVERIFY(squad->counters);
            QCOMPARE(squad->counters->value("CP"), std::optional<int64_t>(3));
        } else {
            QCOMPARE(squad->name, QStringLiteral("Veterans"));
        }
    }

    // The confirmation that Remove opens over a unit's Counters dialog is the
    // top dialog: its buttons, Enter and Escape answer it, and "Remove"
    // removes the counter (the list opens again without it).
    void removingAUnitCounterAsksOverTheCountersDialog_data() {
        addRemovalAnswerRows();
    }
    void removingAUnitCounterAsksOverTheCountersDialog() {
        QFETCH(DialogAnswer, how);
        QFETCH(QString, label);
        QFETCH(bool, removed);
        Selection* squad = army->selections()[1].get();
        squad->setCounter(QStringLiteral("Wounds"), 3);
        squad->setCounter(QStringLiteral("Kills"), 1);
        build(roster({army}));
        ShownDialogs shown(window.get(), *stack);
        RosterEditorDialogs::showUnitCountersDialog(window.get(), *state, "sq");
        auto* list = openDialog("unitCountersDialog");
        QVERIFY(list);
        QWidget* row = nullptr;
        for (QFrame* candidate : list->findChildren<QFrame*>())
            if (candidate->objectName().startsWith(QStringLiteral("unitCounterRow:")))
                for (QLabel* text : candidate->findChildren<QLabel*>())
                    if (text->text() == QStringLiteral("Wounds"))
                        row = candidate;
        QVERIFY2(row, "no row for the counter Wounds");
        QVERIFY(clickOn(named<QToolButton>(row, "removeButton")));
        QVERIFY(spinUntil([&] { return shown.top() != nullptr; }));
        QCOMPARE(shown.topTitle(), QStringLiteral("Remove Counter"));

        QVERIFY(answerDialog(shown.top(), how, label));
        settle();
        QVERIFY(spinUntil([&] { return !shown.top(); }));
        QCOMPARE(squad->counters->keys().contains(QStringLiteral("Wounds")), !removed);
        QVERIFY(squad->counters->keys().contains(QStringLiteral("Kills")));
        // The Counters dialog is on top again (opened anew after a removal) and answers.
        auto* again = openDialog("unitCountersDialog");
        QVERIFY(again);
        QCOMPARE(RouteDialog::topDialogOver(window.get()), again);
        QVERIFY(answerDialog(again, DialogAnswer::Click, QStringLiteral("Close")));
        settle();
        QCOMPARE(stack->top()->name, QStringLiteral("/edit-roster"));
    }

    void addEntryDialog() {
        VirtualTime time;
        build(roster({army}));
        CategoryEntry troops;
        troops.id = QStringLiteral("cat-troops");
        troops.name = QStringLiteral("Troops");
        const size_t before = army->selections().size();
        auto* dialog = RosterEditorDialogs::showAddEntryDialog(window.get(), *state, troops, 0);
        QCOMPARE(named<QLabel>(dialog, "dialogTitle")->text(), QStringLiteral("Available Selections for Troops"));
        auto* tile = named<QFrame>(dialog, "entryTile:squad");
        QVERIFY(tile);
        QCOMPARE(named<QLabel>(tile, "subtitleLabel")->text(), QStringLiteral("Cost: 100 pts"));
        // Quick-add three times: three units, dialog open, check mark.
        for (int i = 0; i < 3; ++i)
            named<QToolButton>(tile, "quickAddButton")->click();
        QTRY_COMPARE(army->selections().size(), before + 3);
        QCOMPARE(named<QToolButton>(tile, "quickAddButton")->text(), QStringLiteral("✓"));
        QCOMPARE(stack->top()->name, QStringLiteral("Available Selections for Troops"));
        time.advance(Milliseconds(1000));
        QCOMPARE(named<QToolButton>(tile, "quickAddButton")->text(), QStringLiteral("+"));
        // A double tap on the tile adds one unit and closes the dialog.
        named<QPushButton>(tile, "addTileButton")->click();
        named<QPushButton>(tile, "addTileButton")->click();
        QTRY_COMPARE(stack->top()->name, QStringLiteral("/edit-roster"));
        QCOMPARE(army->selections().size(), before + 4);

        // A tap on the tile's name adds too, as the Notes tile of
        // "Configuration" opens its dialog.
        dialog = RosterEditorDialogs::showAddEntryDialog(window.get(), *state, troops, 0);
        QVERIFY(clickOn(named<QLabel>(named<QFrame>(dialog, "entryTile:squad"), "titleLabel")));
        QTRY_COMPARE(stack->top()->name, QStringLiteral("/edit-roster"));
        QCOMPARE(army->selections().size(), before + 5);
    }

    // A long entry name wraps inside its tile: the list never scrolls
    // sideways and the tile's buttons stay in view.
    void addEntryListFitsItsWidth() {
        auto longEntry = IndexRecords::entry(
            "long",
            "Venerable Chaplain Grimaldus with his Cenobyte Servitors and the Relic of the Fallen Fortress",
            QStringLiteral("unit"));
        longEntry->categoryLinks =
            SharedList<CategoryLink>{IndexRecords::categoryLink(QStringLiteral("cat-troops"), true)};
        controller->rulesContext().index.selectionEntriesFromLinks.append(longEntry);
        build(roster({army}));
        CategoryEntry troops;
        troops.id = QStringLiteral("cat-troops");
        troops.name = QStringLiteral("Troops");
        auto* dialog = RosterEditorDialogs::showAddEntryDialog(window.get(), *state, troops, 0);
        QVERIFY(named<QFrame>(dialog, "entryTile:long"));
        dialog->resize(dialog->minimumWidth(), 480);
        settle();
        QTRY_COMPARE(sidewaysProblem(dialog), QString());
        auto* title = named<QLabel>(named<QFrame>(dialog, "entryTile:long"), "titleLabel");
        QVERIFY(title->wordWrap());
        QVERIFY(title->height() >= title->heightForWidth(title->width()));
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        QVERIFY(dialog->grab().save(folder + "/add_entry_long_name.png"));
    }

    void exportMenuAndStatus() {
        auto recording = std::make_shared<RecordingExportService>();
        ServiceRegistry::instance().put<ExportService>(recording);
        build(roster({army}));
        QCOMPARE(actions->statusButton()->property("violations").toBool(), false);
        actions->statusButton()->click();
        settle();
        QCOMPARE(dialogs->requests.size(), 0);

        actions->exportButton()->click();
        auto* menu = openDialog("exportMenu");
        QVERIFY(menu);
        QCOMPARE(stack->top()->name, QStringLiteral("Export Options"));
        QStringList entries;
        for (QPushButton* button : menu->findChildren<QPushButton*>())
            if (button->objectName().startsWith("exportEntry:"))
                entries << button->text().replace("&&", "&");
        QCOMPARE(entries.size(), 8);
        QCOMPARE(entries.last(), QStringLiteral("Web Link & QR Code"));
        named<QPushButton>(menu, "exportEntry:short")->click();
        QCOMPARE(stack->top()->name, QStringLiteral("/edit-roster"));
        QTRY_COMPARE(recording->calls.size(), 1);
        QCOMPARE(recording->calls[0].behavior, QStringLiteral("short"));

        actions->viewButton()->click();
        QCOMPARE(stack->top()->name, QStringLiteral("/view-roster"));
        QCOMPARE(rosterFromArgument(stack->top()->arguments).get(), controller->currentArmyListPtr().get());
    }

    // The export and status signs of the app bar grow and shrink with the
    // text (22 and 20 pixels at 100 %), when the size changes while they
    // show and when they are made at a text size; at 165 % the editor page
    // is saved as a screenshot.
    void theSignsFollowTheTextSize_data() { addTextSizeRows(); }
    void theSignsFollowTheTextSize() {
        QFETCH(double, multiplier);
        const auto expectSized = [this, multiplier] {
            QCOMPARE(signSizeFault(actions->exportButton(), 22, multiplier), QString());
            QCOMPARE(signSizeFault(actions->statusButton(), 20, multiplier), QString());
        };
        build(roster({army}));
        {
            TextSize size(multiplier);
            settle();
            expectSized();
        }
        TextSize size(multiplier);
        build(roster({army}));
        settle();
        expectSized();
        if (multiplier < 1.5)
            return;
        const auto list = roster({army});
        list->name = QStringLiteral("Strike Force at 165 %");
        QVERIFY(awaitTask(controller->saveArmyList(list)));
        stack->push(QStringLiteral("/edit-roster"), rosterArgument(list));
        EditRosterScreen page(*controller, *stack->top(), *stack);
        page.resize(1280, 800);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTRY_VERIFY_WITH_TIMEOUT(!page.isShowingLoading() && !page.isShowingBodyProgress(), 60000);
        settle();
        for (const char* name : {"exportButton", "constraintStatusButton"})
            QCOMPARE(signSizeFault(named<QToolButton>(&page, name), name[0] == 'e' ? 22 : 20, multiplier), QString());
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(page.grab().save(folder + QStringLiteral("/roster_editor_165.png")));
    }

    // The menu lists the entries as it opened: a flag that changes while it
    // is open (the Tallyhall flag, a crusade roster, the constraint status)
    // changes nothing in it; the next opening follows the flags.
    void exportMenuKeepsItsEntriesWhileOpen() {
        auto recording = std::make_shared<RecordingExportService>();
        ServiceRegistry::instance().put<ExportService>(recording);
        auto list = roster({army});
        build(list);
        actions->exportButton()->click();
        QPointer<QWidget> menu = openDialog("exportMenu");
        QVERIFY(menu);
        const QStringList before = exportLabels(menu);
        QCOMPARE(before.size(), 8);

        auto cloud = std::make_shared<ScriptedCloudClient>();
        cloud->tallyhallVisible = true;
        ServiceRegistry::instance().replace<FirebaseRestService>(cloud);
        {
            RecordingLog log;
            finishTask(controller->_checkTallyhallConfig());
            QVERIFY2(controller->showTallyhallExport(), qPrintable(log.lines.join('\n')));
        }
        army->name = QStringLiteral("Crusade Force");
        controller->updateArmyList(list);
        settle();
        QVERIFY(state->exportEntries().size() == 10);
        QVERIFY(actions->statusButton()->property("violations").toBool());
        QCOMPARE(openDialog("exportMenu"), menu.data());
        QCOMPARE(exportLabels(menu), before);
        QVERIFY(!menu->findChild<QPushButton*>("exportEntry:tallyhall"));

        // An entry still closes the menu and then exports.
        named<QPushButton>(menu, "exportEntry:detailed")->click();
        QCOMPARE(stack->top()->name, QStringLiteral("/edit-roster"));
        QTRY_COMPARE(recording->calls.size(), 1);
        QCOMPARE(recording->calls[0].behavior, QStringLiteral("detailed"));

        actions->exportButton()->click();
        auto* again = openDialog("exportMenu");
        QVERIFY(again);
        const QStringList after = exportLabels(again);
        QCOMPARE(after.size(), 10);
        QVERIFY(after.contains("Full Army Text"));
        QCOMPARE(after.last(), QStringLiteral("Tallyhall"));
        again->finish();
    }

    // Two forces without a warlord break the same rule twice: the
    // violations dialog lists the message once.
    void equalViolationMessagesAreListedOnce() {
        auto second = force(QStringLiteral("f2"), QStringLiteral("Allies"));
        second->appendSelection(unit("ally", "Ally", kBattleline));
        auto list = roster({army, second});
        build(list);
        controller->updateArmyList(list);
        settle();
        const QString warlord = QStringLiteral("Force must have exactly one Warlord, but has none");
        int repeated = 0;
        for (const ConstraintViolation& violation : controller->constraintViolations())
            repeated += violation.message == warlord ? 1 : 0;
        QCOMPARE(repeated, 2);
        QVERIFY(actions->statusButton()->property("violations").toBool());
        actions->statusButton()->click();
        QTRY_COMPARE(dialogs->openCount(), 1);
        QCOMPARE(dialogs->top().title, QStringLiteral("Constraint Violations"));
        QCOMPARE(dialogs->top().items.count(warlord), 1);
        QCOMPARE(dialogs->top().items, controller->getViolationMessages());
        dialogs->press("Close");
    }

    // Real data: a Space Marines roster with a Captain attached to an
    // Intercessor Squad, notes and counters; screenshots of the editor, the
    // add-entry dialog of "Character" and the export menu.
    void realData() {
        const QString source = sharedDataDir() + QStringLiteral("/wh40k-10e");
        if (sharedDataDir().isEmpty() || !QDir(source).exists())
            QSKIP("The real game data is not available");
        QVERIFY(data->linkGameSystem(source, QStringLiteral("wh40k-10e_main")));
        RecordingConsole quiet;
        finishTask(controller->loadGameSystem(QStringLiteral("wh40k-10e_main")));
        finishTask(controller->loadCatalogue(QStringLiteral("wh40k-10e_main"), QStringLiteral("Imperium - Space Marines")));
        controller->populateSharedSelectionEntries();
        auto marines = std::make_shared<Force>(QStringLiteral("bb9d-299a-ed60-2d8a"), QStringLiteral("Army Roster"),
                                               controller->currentCatalogue()->id, controller->currentCatalogue()->name,
                                               QStringLiteral("1"));
        auto list = roster({marines}, QStringLiteral("sm-roster"));
        list->name = QStringLiteral("Strike Force Aquila");
        list->catalogue = QStringLiteral("Imperium - Space Marines"); // the file the editor opens
        list->gameSystemName = QStringLiteral("wh40k-10e_main");
        list->setNamedNote("Plan", "Push the centre objective on turn 2; keep the Captain with the Intercessors.");
        list->setCounter("Command Points", 3);
        list->setCounter("Turn", 1);
        build(list);
        auto addNamed = [&](const QString& name) -> Selection* {
            for (const auto& entry : controller->rulesContext().index.selectionEntriesFromLinks)
                if (entry->name == name)
                    return awaitTask(state->addEntry(entry, 0));
            return nullptr;
        };
        // No Space Marines category lists a hidden entry, "Show Legends" or a name twice.
        for (const auto& category : AppController::systemCategories()) {
            const SharedList<SelectionEntry> listed =
                AddEntryListing::entriesForCategory(*category, controller->rulesEngine());
            QSet<QString> names;
            for (const auto& entry : listed) {
                QVERIFY2(!names.contains(entry->name), qPrintable(entry->name));
                names.insert(entry->name);
                QVERIFY(entry->name != QLatin1String("Show Legends"));
                QVERIFY2(!controller->rulesEngine().isEntryHidden(*entry), qPrintable(entry->name));
            }
        }
        // The first Battleline entry, tapped, stands in the Battleline card with its badge.
        for (const auto& category : AppController::systemCategories()) {
            if (category->name != QLatin1String("Battleline"))
                continue;
            const auto listed = AddEntryListing::entriesForCategory(*category, controller->rulesEngine());
            QVERIFY(!listed.isEmpty());
            auto* dialog = RosterEditorDialogs::showAddEntryDialog(window.get(), *state, *category, 0);
            named<QPushButton>(named<QFrame>(dialog, "entryTile:" + listed.first()->id), "addTileButton")->click();
            QTRY_COMPARE(stack->top()->name, QStringLiteral("/edit-roster"));
            body->rebuildNow();
            auto* card = named<ExpansionTile>(body, "categoryCard:category_" + category->id);
            QVERIFY(card);
            const Selection* added = marines->selections().back().get();
            auto* tile = named<SwipeRow>(card, "unitTile:" + added->id);
            QVERIFY(tile);
            QVERIFY(!named<QLabel>(tile, "pointsLabel")->text().isEmpty());
            QVERIFY(named<QLabel>(card->header(), "pointsBadge")->isVisible());
        }

        Selection* captain = addNamed("Captain");
        Selection* squad = addNamed("Intercessor Squad");
        addNamed("Redemptor Dreadnought");
        addNamed("Assault Intercessor Squad");
        QVERIFY(captain && squad);
        QVERIFY(state->unitMenuValues(captain->id).contains("attach"));
        // The cards shown are those of every entry not hidden, by its primary
        // category after its set-primary modifiers.
        {
            const RulesEngine& engine = controller->rulesEngine();
            QStringList expected;
            for (const auto& category : AppController::systemCategories()) {
                for (const auto& entry : engine.context().index.selectionEntriesFromLinks) {
                    if (entry && !engine.isEntryHidden(RulesSubject(*entry), nullptr) &&
                        AddEntryListing::hasPrimaryLink(*AddEntryListing::modifyCategory(entry, engine), category->id)) {
                        expected << category->id;
                        break;
                    }
                }
            }
            QVERIFY(expected.size() > 3);
            QCOMPARE(RosterEditorLayout::visibleCategoryIds(engine), expected);
        }
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        // The leader's tile shows the attachment at once (no rebuild asked
        // for), its badge keeps its look, and the tile fits its lines.
        settle();
        auto* captainTile = named<SwipeRow>(body, "unitTile:" + captain->id);
        QVERIFY(captainTile);
        const QColor badgeColour =
            named<QLabel>(captainTile, "pointsLabel")->palette().color(QPalette::Window);
        QVERIFY(state->attachUnit(captain->id, squad->id));
        settle();
        QCOMPARE(named<SwipeRow>(body, "unitTile:" + captain->id), captainTile);
        QVERIFY(named<QLabel>(captainTile, "summaryLabel")->text().endsWith("• Attached to: Intercessor Squad"));
        QTRY_VERIFY2_WITH_TIMEOUT(fitProblem(captainTile).isEmpty(), qPrintable(fitProblem(captainTile)),
                                  1000);
        QCOMPARE(named<QLabel>(captainTile, "pointsLabel")->palette().color(QPalette::Window), badgeColour);
        body->findChild<QScrollArea*>()->ensureWidgetVisible(captainTile);
        settle();
        QVERIFY(window->grab().save(folder + "/roster_editor_attached.png"));

        // Warlord and an enhancement ticked in the Captain's selection editor
        // (a detachment chosen first, which offers its enhancements): back in
        // the roster editor, the tile shows every summary line.
        const int linesBefore = named<QLabel>(captainTile, "summaryLabel")->text().count(QLatin1Char('\n'));
        QStringList ticked;
        // Opens the unit's selection editor and ticks, for each wanted group
        // title ("" for any) and option title ("" for the first one there), one
        // option; groups whose title holds the wanted text are opened.
        auto tickIn = [&](Selection* unit, const QList<std::pair<QString, QString>>& wanted) {
            controller->setSelectedSelection(unit);
            stack->push(QStringLiteral("/edit-selection"));
            EditSelectionScreen screen(QVariant(), controller.get());
            screen.resize(1280, 1400);
            screen.show();
            QVERIFY(!screen.isLoading());
            screen.expandedKeys().setExpanded(SelectionEditor::unitCardKey(*unit), false);
            settle();
            for (const auto& [groupText, optionText] : wanted) {
                QStringList seen;
                for (int round = 0; round < 3 && !groupText.isEmpty(); ++round) {
                    for (auto* group : screen.findChildren<ExpansionTile*>()) {
                        if (group->objectName().startsWith(QStringLiteral("groupTile:")) &&
                            group->isVisible() && group->title().contains(groupText) && !group->isExpanded())
                            clickOn(group->header());
                    }
                    settle();
                }
                bool done = false;
                for (QWidget* option : screen.findChildren<QWidget*>()) {
                    if (done || !option->objectName().startsWith(QStringLiteral("optionTile:")) ||
                        !option->isVisible())
                        continue;
                    auto* box = option->findChild<QCheckBox*>(QStringLiteral("optionCheckBox"));
                    auto* title = option->findChild<QLabel*>(QStringLiteral("optionTitle"));
                    if (!title)
                        continue;
                    seen << title->text();
                    bool inGroup = groupText.isEmpty();
                    for (QWidget* w = option->parentWidget(); w && !inGroup; w = w->parentWidget())
                        if (auto* group = qobject_cast<ExpansionTile*>(w))
                            inGroup = group->objectName().startsWith(QStringLiteral("groupTile:")) &&
                                      group->title().contains(groupText);
                    if (!inGroup || !box || (!optionText.isEmpty() && title->text() != optionText))
                        continue;
                    seen.last() += box->isChecked() ? QStringLiteral(" [x]") : QStringLiteral(" [ ]");
                    if (!optionText.isEmpty() && box->isChecked()) {
                        done = true; // chosen already
                        continue;
                    }
                    if (!box->isEnabled() || box->isChecked())
                        continue;
                    ticked << title->text();
                    clickOn(box);
                    settle();
                    done = true;
                }
                QVERIFY2(done, qPrintable(groupText + QStringLiteral(" / ") + optionText +
                                          QStringLiteral(" among ") + seen.join(QStringLiteral(", "))));
            }
            stack->pop();
        };
        Selection* detachment = addNamed("Detachment");
        QVERIFY(detachment);
        tickIn(detachment, {{QString(), QStringLiteral("Gladius Task Force")}});
        ticked.clear();
        tickIn(captain, {{QString(), QStringLiteral("Warlord")}, {QStringLiteral("Enhancement"), QString()}});
        QCOMPARE(ticked.size(), 2);
        settle();
        captainTile = named<SwipeRow>(body, "unitTile:" + captain->id);
        const QString summary = named<QLabel>(captainTile, "summaryLabel")->text();
        for (const QString& name : std::as_const(ticked))
            QVERIFY2(summary.contains(name), qPrintable(summary));
        QVERIFY2(summary.count(QLatin1Char('\n')) >= linesBefore + 2, qPrintable(summary));
        QTRY_VERIFY2_WITH_TIMEOUT(fitProblem(captainTile).isEmpty(), qPrintable(fitProblem(captainTile)),
                                  1000);
        body->findChild<QScrollArea*>()->ensureWidgetVisible(captainTile);
        settle();
        QVERIFY(window->grab().save(folder + "/roster_editor_warlord_enhancement.png"));
        // The whole page, title bar included, as the editor opens the saved roster.
        QVERIFY(awaitTask(controller->saveArmyList(list)));
        stack->push(QStringLiteral("/edit-roster"), rosterArgument(list));
        {
            EditRosterScreen page(*controller, *stack->top(), *stack);
            page.resize(1280, 900);
            page.show();
            QVERIFY(QTest::qWaitForWindowExposed(&page));
            QTRY_VERIFY_WITH_TIMEOUT(!page.isShowingLoading() && !page.isShowingBodyProgress(), 60000);
            QTRY_VERIFY(page.findChild<SwipeRow*>("unitTile:" + captain->id));
            QCOMPARE(page.findChild<QLabel*>("appBarTitle")->text(), QStringLiteral("Strike Force Aquila"));
            settle();
            QVERIFY(page.grab().save(folder + "/roster_editor.png"));
        }

        for (const auto& category : AppController::systemCategories())
            if (category->name == QLatin1String("Character")) {
                auto* dialog = RosterEditorDialogs::showAddEntryDialog(window.get(), *state, *category, 0);
                dialog->resize(560, std::max(480, dialog->sizeHint().height()));
                settle();
                QCOMPARE(sidewaysProblem(dialog), QString());
                QVERIFY(dialog->grab().save(folder + "/add_entry.png"));
                dialog->finish();
            }
        auto* menu = RosterEditorDialogs::showExportMenu(window.get(), *state);
        menu->resize(420, menu->sizeHint().height());
        settle();
        QVERIFY(menu->grab().save(folder + "/export_menu.png"));
        menu->finish();

        // Break a constraint when the data allow: an epic hero taken twice.
        Shared<SelectionEntry> hero;
        for (const auto& entry : AddEntryListing::entriesForCategory(
                 *AppController::systemCategories()[2], controller->rulesEngine()))
            if (!hero)
                hero = entry;
        if (hero)
            for (int i = 0; i < 2; ++i)
                awaitTask(state->addEntry(hero, 0));
        settle();
        if (!controller->hasConstraintViolations()) {
            qWarning("no constraint violation to show");
            return;
        }
        QVERIFY(actions->statusButton()->property("violations").toBool());
        WidgetDialogPresenter presenter(window.get());
        DialogPresenter::setInstance(&presenter);
        actions->statusButton()->click();
        QTRY_VERIFY(!presenter.openDialogs().isEmpty());
        RouteDialog* violations = presenter.openDialogs().last();
        violations->resize(520, violations->sizeHint().height());
        settle();
        QVERIFY(violations->grab().save(folder + "/constraint_violations.png"));
        violations->finish();
        DialogPresenter::setInstance(dialogs.get());
    }
};

QTEST_MAIN(TestRosterEditorWidgets)
#include "tst_roster_editor_widgets.moc"
