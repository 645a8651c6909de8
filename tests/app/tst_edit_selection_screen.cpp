// The selection editor page, offscreen, driven by object names: the page
// opened with everything loaded, the unit card (badge, sections, notes; an
// entry missing from the index), markup shown as text, the option tree's
// controls ending in one recalculating save, disabled controls under an
// option that is not chosen, groups collapsed by the user, an option change
// shown in place (the same widgets, scroll position and focus; what a fresh
// build shows), the constraint status following an edit, and screenshots
// over the real game data.

#include "controllers/app_controller.h"
#include "platform/route_stack.h"
#include "rules/rules_engine.h"
#include "screens/edit_selection_screen.h"
#include "services/cost_service.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "view_models/selection_editor.h"
#include "widgets/expansion_tile.h"

#include "click_at.h"
#include "file_writer_fakes.h"
#include "roster_library_support.h"
#include "rules_fixtures.h"
#include "screen_test_bed.h"
#include "shown_widgets.h"
#include "text_size.h"
#include "widget_driver.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

namespace {

// The first widget under the root whose object name starts with the prefix.
template <typename T = QWidget> T* findByPrefix(QWidget* root, const QString& prefix) {
    for (T* widget : root->findChildren<T*>()) {
        if (widget->objectName().startsWith(prefix) && widget->isVisibleTo(root))
            return widget;
    }
    return nullptr;
}

QStringList namesUnder(QWidget* root, const QString& prefix) {
    QStringList names;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (widget->objectName().startsWith(prefix) && widget->isVisibleTo(root))
            names << widget->objectName();
    }
    return names;
}

struct ScreenFixture : RosterLibraryFixture {
    explicit ScreenFixture(const QString& entryPath = QStringLiteral("::squad"),
                           const QString& type = QStringLiteral("unit")) {
        AppController& c = *controller;
        c.rulesContext().currentGameSystem = std::make_shared<const GameSystem>();
        c.rulesContext().currentCatalogue = loadRulesCatalogue(QStringLiteral("option_tree.cat"));
        c.populateSharedSelectionEntries();
        auto force = std::make_shared<Force>(QStringLiteral("f1"), QStringLiteral("Army Roster"),
                                             QStringLiteral("cat-options"), QStringLiteral("Option Tree"),
                                             QStringLiteral("1"));
        auto unit = std::make_unique<Selection>(QStringLiteral("u1"), QStringLiteral("Squad"), entryPath, 1);
        unit->type = type;
        unit->resetSelections(true);
        unit->costs = SharedList<Cost>{std::make_shared<const Cost>(
            Cost{QStringLiteral("pts"), QStringLiteral("51b2-306e-1021-d207"), QStringLiteral("90")})};
        auto warlord = std::make_unique<Selection>(QStringLiteral("w1"), QStringLiteral("Warlord"),
                                                   entryPath + QStringLiteral("::warlord"), 1);
        warlord->entryGroupId = QString();
        unit->appendSelection(std::move(warlord));
        this->unit = force->appendSelection(std::move(unit));
        roster = std::make_shared<ArmyList>(QStringLiteral("r1"), QStringLiteral("Strike Force"),
                                            QStringLiteral("gs"), QList<std::shared_ptr<Force>>{force});
        roster->catalogue = QStringLiteral("Option Tree");
        writeRoster(*roster);
        finish(c.loadArmyLists());
        c.updateArmyList(roster, {.isReload = true});
        finish(c.saveArmyList(roster, true)); // the reload's save is done too
        c.setSelectedSelection(this->unit);
        stack.push(QStringLiteral("/"));
        stack.push(QStringLiteral("/edit-selection"));
    }

    std::unique_ptr<EditSelectionScreen> open() {
        auto screen = std::make_unique<EditSelectionScreen>(QVariant(42), controller.get());
        screen->resize(900, 1400);
        screen->show();
        return screen;
    }

    InstalledRouteStack stack;
    Selection* unit = nullptr;
    std::shared_ptr<ArmyList> roster;
};

} // namespace

class TestEditSelectionScreen : public QObject {
    Q_OBJECT

private slots:
    // Opened with everything loaded: no load runs, the page shows at once:
    // the roster's name and total, the reference button of a unit, the
    // unit card (expanded by the setting) and the option tree.
    void opensWithEverythingLoaded() {
        ScreenFixture f;
        RecordingLog log;
        auto screen = f.open();
        QVERIFY(!screen->isLoading());
        QVERIFY(log.messages(LoggingService::Level::Warning).isEmpty());
        QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("appBarTitle"))->text(), QStringLiteral("Strike Force"));
        QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("totalCostLabel"))->text(),
                 CostService::instance().getTotalCostText(*f.roster));
        QVERIFY(screen->findChild<QToolButton*>(QStringLiteral("referenceButton"))->isVisible());
        auto* card = screen->findChild<ExpansionTile*>(QStringLiteral("unitCard"));
        QVERIFY(card && card->isExpanded());
        QVERIFY(screen->expandedKeys().isExpanded(QStringLiteral("::squad_u1_u1")));
        QCOMPARE(card->findChild<QLabel*>(QStringLiteral("pointsBadge"))->text(), QStringLiteral("90 pts"));
        QVERIFY(card->findChild<QWidget*>(QStringLiteral("rulesSection")));
        QVERIFY(card->findChild<QWidget*>(QStringLiteral("keywordsTile")));
        QVERIFY(!card->findChild<QWidget*>(QStringLiteral("notesTile")));
        QVERIFY2(findByPrefix(screen.get(), QStringLiteral("groupTile:group_g-wargear_u1")),
                 qPrintable(namesUnder(screen.get(), QStringLiteral("groupTile:")).join(QLatin1Char('\n'))));
        QVERIFY(findByPrefix(screen.get(), QStringLiteral("optionTile:supply__u1")));
    }

    // An entry missing from the index: the card with its name, badge and
    // notes (collapsed), no sections and no options; an upgrade has no
    // reference button.
    void entryMissingFromTheIndex() {
        ScreenFixture f(QStringLiteral("::gone"), QStringLiteral("upgrade"));
        f.unit->notes = QStringLiteral("Bring <b>snacks</b>");
        auto screen = f.open();
        auto* card = screen->findChild<ExpansionTile*>(QStringLiteral("unitCard"));
        QVERIFY(card);
        QCOMPARE(card->findChild<QLabel*>(QStringLiteral("pointsBadge"))->text(), QStringLiteral("90 pts"));
        auto* notes = card->findChild<ExpansionTile*>(QStringLiteral("notesTile"));
        QVERIFY(notes && !notes->isExpanded());
        QCOMPARE(notes->findChild<QLabel*>(QStringLiteral("notesText"))->textFormat(), Qt::PlainText);
        QVERIFY(!card->findChild<QWidget*>(QStringLiteral("profileSection")));
        QVERIFY(!card->findChild<QWidget*>(QStringLiteral("rulesSection")));
        QVERIFY(!screen->findChild<QWidget*>(QStringLiteral("optionTree")));
        QVERIFY(!screen->findChild<QToolButton*>(QStringLiteral("referenceButton"))->isVisible());
    }

    // Markup in a description is shown as text; no label opens links.
    void markupIsShownAsText() {
        ScreenFixture f(QStringLiteral("::captain"), QStringLiteral("model"));
        auto screen = f.open();
        auto* card = screen->findChild<ExpansionTile*>(QStringLiteral("unitCard"));
        QVERIFY(card->findChild<QWidget*>(QStringLiteral("profileSection")));
        bool found = false;
        for (QLabel* label : card->findChildren<QLabel*>(QStringLiteral("profileDescription"))) {
            QVERIFY(!label->openExternalLinks());
            if (label->text().contains(QStringLiteral("img"))) {
                found = true;
                QVERIFY2(!label->text().contains(QStringLiteral("<img")), qPrintable(label->text()));
                QVERIFY(label->text().contains(QStringLiteral("&lt;img src=x&gt;")));
                QVERIFY(label->text().contains(QStringLiteral("&lt;a href=")));
            }
        }
        QVERIFY2(found, qPrintable([card] {
                     QStringList texts;
                     for (QLabel* label : card->findChildren<QLabel*>())
                         texts << label->objectName() + QLatin1Char('=') + label->text();
                     return texts.join(QLatin1Char('\n'));
                 }()));
    }

    // A plus ends in one recalculating save that is not a reload, and the
    // page shows the new count.
    void plusSavesOnceAndShowsTheCount() {
        ScreenFixture f;
        RecordingListSyncService& sync = f.attachSync();
        FaultyFileWriter writer;
        auto screen = f.open();
        QWidget* tile = findByPrefix(screen.get(), QStringLiteral("optionTile:supply__u1"));
        QVERIFY(tile);
        const int builds = screen->buildCount();
        QTest::mouseClick(tile->findChild<QToolButton*>(QStringLiteral("plusButton")), Qt::LeftButton);
        QTRY_COMPARE(writer.writes.size(), 1);
        QCOMPARE(sync.count(QStringLiteral("markListModified r1")), 1);
        QCoreApplication::processEvents();
        QCOMPARE(screen->buildCount(), builds + 1);
        QWidget* chosen = findByPrefix(screen.get(), QStringLiteral("optionTile:supply_"));
        QVERIFY(chosen && !chosen->objectName().startsWith(QStringLiteral("optionTile:supply__")));
        QCOMPARE(chosen->findChild<QLabel*>(QStringLiteral("countLabel"))->text(), QStringLiteral("1"));
        QTest::mouseClick(chosen->findChild<QToolButton*>(QStringLiteral("plusButton")), Qt::LeftButton);
        chosen = findByPrefix(screen.get(), QStringLiteral("optionTile:supply_"));
        QCOMPARE(chosen->findChild<QLabel*>(QStringLiteral("countLabel"))->text(), QStringLiteral("101"));
        QTRY_COMPARE(writer.writes.size(), 2);

        // A ticked option with points: the badge and the total follow.
        QWidget* plasma = findByPrefix(screen.get(), QStringLiteral("optionTile:group_g-wargear_u1/plasma/"));
        QVERIFY2(plasma, qPrintable(namesUnder(screen.get(), QStringLiteral("optionTile:")).join(QLatin1Char('\n'))));
        QCOMPARE(plasma->findChild<QLabel*>(QStringLiteral("costLabel"))->text(), QStringLiteral("10 pts"));
        QTest::mouseClick(plasma->findChild<QCheckBox*>(QStringLiteral("optionCheckBox")), Qt::LeftButton);
        plasma = findByPrefix(screen.get(), QStringLiteral("optionTile:group_g-wargear_u1/plasma/"));
        QVERIFY(plasma->findChild<QCheckBox*>(QStringLiteral("optionCheckBox"))->isChecked());
        QCOMPARE(findByPrefix<QLabel>(screen.get(), QStringLiteral("pointsBadge"))->text(), QStringLiteral("100 pts"));
        QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("totalCostLabel"))->text(), QStringLiteral("100 pts"));
        QCOMPARE(findByPrefix(screen.get(), QStringLiteral("groupTile:group_g-wargear_u1"))
                     ->findChild<QLabel*>(QStringLiteral("groupCount"))
                     ->text(),
                 QStringLiteral("1"));
        QTRY_COMPARE(writer.writes.size(), 3);
        QCOMPARE(sync.count(QStringLiteral("markListModified r1")), 3);
    }

    // A click on the text of a group's or an option's header does what a tap
    // on the header does: the group closes, the option opens.
    void clickingATitleTogglesItsTile() {
        ScreenFixture f;
        auto screen = f.open();
        auto* group =
            findByPrefix<ExpansionTile>(screen.get(), QStringLiteral("groupTile:group_g-models_u1"));
        QVERIFY(group && group->isExpanded());
        QVERIFY(clickOn(group->header()->findChild<QLabel*>(QStringLiteral("expansionTitle"))));
        QTRY_VERIFY(!screen->expandedKeys().isExpanded(QStringLiteral("group_g-models_u1")));
        QTRY_VERIFY(!findByPrefix(screen.get(), QStringLiteral("optionTile:group_g-models_u1/trooper")));

        QVERIFY(!findByPrefix(screen.get(), QStringLiteral("optionTile:sword__")));
        auto* sergeant = findByPrefix(screen.get(), QStringLiteral("optionTile:sergeant__"));
        QVERIFY(sergeant);
        QVERIFY(clickOn(sergeant->findChild<QLabel*>(QStringLiteral("optionTitle"))));
        QTRY_VERIFY(findByPrefix(screen.get(), QStringLiteral("optionTile:sword__")));
    }

    // An option with nothing to open sits on a card like the options that open.
    void anOptionThatDoesNotOpenSitsOnACard() {
        AppTheme::apply();
        ScreenFixture f;
        auto screen = f.open();
        QWidget* plain = nullptr;
        QTRY_VERIFY([&] {
            for (QWidget* widget : screen->findChildren<QWidget*>()) {
                if (widget->objectName().startsWith(QStringLiteral("optionTile:")) && widget->isVisible() &&
                    !qobject_cast<ExpansionTile*>(widget))
                    plain = widget;
            }
            return plain != nullptr;
        }());
        settleWidgets();
        const QImage drawn = plain->grab().toImage();
        QCOMPARE(drawn.pixelColor(6, drawn.height() / 2), AppColors::color(AppColors::Role::secondaryCardBackground));
    }

    // Controls under an option that is not chosen are disabled.
    void controlsUnderAnUnchosenOptionAreDisabled() {
        ScreenFixture f;
        auto screen = f.open();
        screen->expandedKeys().setExpanded(QStringLiteral("sergeant__u1"), true);
        QTRY_VERIFY(findByPrefix(screen.get(), QStringLiteral("optionTile:sword__")));
        QWidget* sword = findByPrefix(screen.get(), QStringLiteral("optionTile:sword__"));
        QVERIFY(!sword->findChild<QCheckBox*>(QStringLiteral("optionCheckBox"))->isEnabled());
        QWidget* grenades = findByPrefix(screen.get(), QStringLiteral("optionTile:grenades__"));
        QVERIFY(!grenades->findChild<QToolButton*>(QStringLiteral("plusButton"))->isEnabled());
    }

    // A group the user collapses stays collapsed, its options unbuilt.
    void aCollapsedGroupStaysCollapsed() {
        ScreenFixture f;
        auto screen = f.open();
        auto* group = findByPrefix<ExpansionTile>(screen.get(), QStringLiteral("groupTile:group_g-models_u1"));
        QVERIFY(group && group->isExpanded());
        QVERIFY(findByPrefix(group, QStringLiteral("optionTile:group_g-models_u1/trooper")));
        const int builds = screen->buildCount();
        QTest::mouseClick(group->header(), Qt::LeftButton);
        QTRY_VERIFY(screen->buildCount() > builds);
        QVERIFY(!screen->expandedKeys().isExpanded(QStringLiteral("group_g-models_u1")));
        QVERIFY(!findByPrefix(screen.get(), QStringLiteral("optionTile:group_g-models_u1/trooper")));
        group = findByPrefix<ExpansionTile>(screen.get(), QStringLiteral("groupTile:group_g-models_u1"));
        QVERIFY(group && !group->isExpanded());
        // Another rebuild (a change elsewhere) does not expand it again.
        screen->rebuildNow();
        QVERIFY(!screen->expandedKeys().isExpanded(QStringLiteral("group_g-models_u1")));
    }

    // An option change updates the page in place: no rebuild, every other
    // tile the same object, the scroll position and the focus kept, and the
    // page then equal to a fresh build of it.
    void anOptionChangeIsShownInPlace_data() {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("tileKept");
        QTest::newRow("an option chosen") << "optionTile:supply__u1"
                                          << "plusButton" << false;
        QTest::newRow("a check box in a group") << "optionTile:group_g-wargear_u1/plasma/"
                                                << "optionCheckBox" << true;
    }
    void anOptionChangeIsShownInPlace() {
        QFETCH(QString, tile);
        QFETCH(QString, control);
        QFETCH(bool, tileKept);
        ScreenFixture f;
        FaultyFileWriter writer;
        auto screen = f.open();
        screen->resize(900, 420);
        QCoreApplication::processEvents();
        QPointer<QWidget> target = findByPrefix(screen.get(), tile);
        QVERIFY(target);
        QWidget* button = findNamed(target, control);
        QVERIFY(button);
        // The other tiles, and a check box elsewhere that holds the focus.
        QList<QPointer<QWidget>> kept;
        QStringList keptNames;
        QPointer<QWidget> focused;
        for (QWidget* widget : screen->findChildren<QWidget*>()) {
            const QString name = widget->objectName();
            if (widget == target || target->isAncestorOf(widget) || !widget->isVisibleTo(screen.get()))
                continue;
            if (name.startsWith(QLatin1String("optionTile:")) ||
                name.startsWith(QLatin1String("groupTile:")) || name == QLatin1String("optionTree")) {
                kept << widget;
                keptNames << name;
            }
            if (!focused && name == QLatin1String("optionCheckBox") && widget->isEnabled())
                focused = widget;
        }
        QVERIFY(kept.size() >= 5);
        QVERIFY(focused);
        focused->setFocus(Qt::OtherFocusReason);
        QScrollBar* bar =
            findNamed<QScrollArea>(screen.get(), QStringLiteral("selectionBody"))->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        ensureVisible(button);
        const int scrolled = bar->value();
        const int rebuilds = screen->rebuildCount();
        const int builds = screen->buildCount();

        // A click where the player clicks: the press moves the focus as Qt
        // does (a check box takes it, a tool button passes it to the scroll
        // area), the release changes the option; the focus then stays.
        const QPoint at = button->mapTo(screen.get(), button->rect().center());
        QWidget* under = widgetUnder(screen.get(), at);
        QVERIFY(under == button || button->isAncestorOf(under));
        QTest::mousePress(under, Qt::LeftButton, Qt::NoModifier, under->mapFrom(screen.get(), at));
        QPointer<QWidget> focusAtPress = screen->focusWidget();
        QVERIFY(focusAtPress);
        QTest::mouseRelease(under, Qt::LeftButton, Qt::NoModifier, under->mapFrom(screen.get(), at));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QCOMPARE(screen->buildCount(), builds + 1);
        QCOMPARE(screen->rebuildCount(), rebuilds);
        for (int i = 0; i < kept.size(); ++i)
            QVERIFY2(kept[i] && kept[i]->objectName() == keptNames[i], qPrintable(keptNames[i]));
        QCOMPARE(bool(target), tileKept);
        QCOMPARE(bar->value(), scrolled);
        QVERIFY(focusAtPress);
        QCOMPARE(screen->focusWidget(), focusAtPress.data());
        if (tileKept)
            QVERIFY(qobject_cast<QCheckBox*>(button)->isChecked());
        else
            QCOMPARE(findByPrefix(screen.get(), QStringLiteral("optionTile:supply_"))
                         ->findChild<QLabel*>(QStringLiteral("countLabel"))
                         ->text(),
                     QStringLiteral("1"));
        // Laid out at once: nothing drawn over its neighbour.
        QCOMPARE(squashedWidgets(screen.get()), QStringList());
        // The same as a fresh build.
        const QStringList inPlace =
            describeShown(screen->findChild<QWidget*>(QStringLiteral("selectionBodyContent")));
        screen->rebuildNow();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(inPlace, describeShown(screen->findChild<QWidget*>(QStringLiteral("selectionBodyContent"))));
        QCOMPARE(screen->rebuildCount(), rebuilds + 1);
    }

    // The status sign (18 pixels at 100 %) grows and shrinks with the text,
    // when the size changes while the page shows and when the page opens at
    // a text size.
    void theStatusSignFollowsTheTextSize_data() { addTextSizeRows(); }
    void theStatusSignFollowsTheTextSize() {
        QFETCH(double, multiplier);
        {
            ScreenFixture f;
            auto screen = f.open();
            TextSize size(multiplier);
            QCoreApplication::processEvents();
            QCOMPARE(signSizeFault(screen->findChild<QToolButton*>(QStringLiteral("constraintStatusButton")), 18,
                                   multiplier),
                     QString());
        }
        TextSize size(multiplier);
        ScreenFixture f;
        auto screen = f.open();
        QCOMPARE(signSizeFault(screen->findChild<QToolButton*>(QStringLiteral("constraintStatusButton")), 18,
                               multiplier),
                 QString());
    }

    // The status icon turns red when an edit made through the controller
    // breaks a constraint, while the page stays open.
    void statusFollowsTheViolations() {
        ScreenFixture f;
        auto screen = f.open();
        auto* status = screen->findChild<QToolButton*>(QStringLiteral("constraintStatusButton"));
        QVERIFY2(f.controller->getViolationMessages().isEmpty(),
                 qPrintable(f.controller->getViolationMessages().join(QLatin1Char('\n'))));
        QCOMPARE(status->property("status").toString(), QStringLiteral("ok"));
        const auto pistol = f.controller->rulesContext().index.findSelectionEntry(QStringLiteral("pistol"));
        f.controller->rulesEngine().addSelectionToSelection(*f.unit, *pistol, {.numberToAdd = 2});
        f.controller->updateSelectedSelection(*f.unit, {.rebuild = true, .topLevelSelection = f.unit});
        QVERIFY(!f.controller->getViolationMessages().isEmpty());
        QCOMPARE(status->property("status").toString(), QStringLiteral("error"));
        QCOMPARE(f.stack.currentRoute(), QStringLiteral("/edit-selection"));
    }

    // Screenshots over the real data: a Captain with its card expanded, an
    // Intercessor Squad with its groups expanded.
    void screenshotsWithRealData_data() {
        QTest::addColumn<QString>("unitName");
        QTest::addColumn<QString>("file");
        QTest::newRow("captain") << "Captain" << "edit_selection.png";
        QTest::newRow("intercessors") << "Intercessor Squad" << "option_tree.png";
    }
    void screenshotsWithRealData() {
        QFETCH(QString, unitName);
        QFETCH(QString, file);
        const QString source = sharedDataDir() + QStringLiteral("/wh40k-10e");
        if (sharedDataDir().isEmpty() || !QDir(source).exists())
            QSKIP("The real game data is not available");
        RosterLibraryFixture f;
        QVERIFY(f.loadRealSpaceMarines(source));
        AppController& c = *f.controller;
        RecordingConsole quiet;
        c.populateSharedSelectionEntries();
        auto force = std::make_shared<Force>(QStringLiteral("bb9d-299a-ed60-2d8a"), QStringLiteral("Army Roster"),
                                             c.currentCatalogue()->id, c.currentCatalogue()->name,
                                             QStringLiteral("1"));
        auto roster = std::make_shared<ArmyList>(QStringLiteral("shot"), QStringLiteral("Gladius Strike Force"),
                                                 c.currentGameSystem()->id, QList<std::shared_ptr<Force>>{force});
        roster->gameSystemName = QStringLiteral("wh40k-10e_main");
        roster->catalogue = c.currentCatalogue()->name;
        c.setCurrentArmyList(roster);
        Shared<SelectionEntry> entry;
        for (const auto& candidate : c.rulesContext().index.selectionEntriesFromLinks) {
            if (candidate->name == unitName) {
                entry = candidate;
                break;
            }
        }
        QVERIFY(entry);
        Selection* unit = finish(c.addSelectionFromEntry(force, c.rulesEngine().resolveProfiles(entry)))->value.value();
        QVERIFY(unit);
        c.updateArmyList(roster, {.isReload = true});
        c.setSelectedSelection(unit);
        RouteStack stack;
        RouteStack::setInstance(&stack);
        stack.push(QStringLiteral("/edit-selection"));
        AppTheme::apply();
        {
            EditSelectionScreen screen(QVariant(), &c);
            screen.resize(1280, unitName == QLatin1String("Captain") ? 1400 : 1100);
            screen.show();
            QVERIFY(!screen.isLoading());
            if (unitName != QLatin1String("Captain")) {
                // The card closed so the groups show; the sergeant's options open.
                screen.expandedKeys().setExpanded(SelectionEditor::unitCardKey(*unit), false);
                QCoreApplication::processEvents();
                auto* sergeant = findByPrefix<ExpansionTile>(&screen, QStringLiteral("optionTile:"));
                QVERIFY(sergeant);
                QTest::mouseClick(sergeant->header(), Qt::LeftButton);
                QVERIFY(sergeant->isExpanded());
            }
            QCoreApplication::processEvents();
            const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
            QVERIFY(QDir().mkpath(folder));
            const QImage image = screen.grab().toImage();
            QVERIFY(image.width() > 0);
            QVERIFY(image.pixel(10, 10) != image.pixel(image.width() / 3, 120) ||
                    image.pixel(10, 10) != image.pixel(image.width() / 2, image.height() / 3));
            QVERIFY(image.save(folder + QLatin1Char('/') + file));
        }
        RouteStack::setInstance(nullptr);
    }
};

QTEST_MAIN(TestEditSelectionScreen)
#include "tst_edit_selection_screen.moc"
