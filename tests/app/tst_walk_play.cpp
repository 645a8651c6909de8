// Game day and back, offscreen through the real window over the real game
// data: a Necrons roster opened in the game-day view from the editor; an
// ability marked used, a unit marked killed, a roster counter raised; back in
// the editor a unit edited; the game-day view opened again shows the edit,
// keeps the use marks and the counter, and no unit is killed any more.
// Screens are saved as screenshots/walk_play_<n>_<step>.png.

#include "app_walk.h"
#include "cloud_fakes.h"
#include "parsers/army_list_parser.h"
#include "recording_platform.h"
#include "services/shared_army_list.h"
#include "utils/roster_archive.h"
#include "screens/view_roster_screen.h"
#include "services/cost_service.h"
#include "theme/app_theme.h"
#include "theme/text_style_helpers.h"
#include "view_models/view_roster_state.h"

#include <QToolButton>

using namespace app_walk;

namespace {

// A cloud that keeps shared rosters in memory: a share link made by one
// roster reads that roster back.
class SharingCloud final : public ScriptedCloudClient {
public:
    QCoro::Task<QString> createSharedList(SharedArmyList snapshot) override {
        const QString id = QStringLiteral("%1").arg(shared.size() + 1, 20, 10, QLatin1Char('0'));
        shared.insert(id, snapshot);
        co_return shareLink(id);
    }
    QCoro::Task<std::optional<SharedArmyList>> getSharedList(QString id) override {
        if (!shared.contains(id))
            co_return std::nullopt;
        co_return shared.value(id);
    }
    QHash<QString, SharedArmyList> shared;
};

// What a roster is made of, for comparing a copy with its original: every
// unit with its options, numbers and cost, and the total.
QStringList contentOf(const ArmyList& roster) {
    QStringList lines = describeUnits(roster);
    lines << QStringLiteral("catalogue ") + roster.catalogue << QStringLiteral("points ") + QString::number(roster.points);
    return lines;
}

} // namespace

class TestWalkPlay : public QObject {
    Q_OBJECT

    std::unique_ptr<AppWalk> walk;

    AppController& controller() const { return *walk->controller; }
    ArmyList& roster() const { return controller().currentArmyList(); }

    ViewRosterScreen* gameDay() const { return qobject_cast<ViewRosterScreen*>(walk->currentPage()); }

    // Opens the game-day view with the editor's view button.
    ViewRosterScreen* openGameDay() {
        ViewRosterScreen* view = nullptr;
        openGameDayInto(view);
        return view;
    }

    void openGameDayInto(ViewRosterScreen*& view) {
        EditRosterScreen* editor = walk->rosterEditor();
        QVERIFY(editor);
        QVERIFY(tap(findNamed<QWidget>(editor, QStringLiteral("viewButton"))));
        QVERIFY(spinUntil([&] { return (view = gameDay()) && !view->isShowingLoading(); }, 30000));
        settleWidgets();
    }

    // The visible unit card of the selection on the game-day view.
    QWidget* unitCard(const QString& selectionId) const {
        for (QWidget* card : visibleWithPrefix(gameDay(), QStringLiteral("unitCard:") + selectionId)) {
            if (card->objectName() == QStringLiteral("unitCard:") + selectionId)
                return card;
        }
        return nullptr;
    }

    // The texts of the unit card's header: name, points and option lines.
    QStringList cardHeader(const QString& selectionId) const {
        QStringList texts;
        QWidget* card = unitCard(selectionId);
        if (!card)
            return texts;
        QWidget* header = card->findChild<QWidget*>(QStringLiteral("unitHeader"));
        if (!header)
            return texts;
        for (QLabel* label : header->findChildren<QLabel*>()) {
            if (label->isVisible() && !label->text().isEmpty())
                texts << label->text();
        }
        return texts;
    }

private slots:
    void cleanup() { walk.reset(); }

    void gameDayAndBack_data() { AppWalk::addThemeRows(); }
    void gameDayAndBack() {
        QFETCH(QString, theme);
        if (!AppWalk::hasRealData())
            QSKIP("The real game data is not available");
        walk = std::make_unique<AppWalk>(QStringLiteral("walk_play"), theme);
        walk->startWithGameSystem();
        if (QTest::currentTestFailed())
            return;
        EditRosterScreen* editor =
            walk->createRoster(QStringLiteral("Necrons"), QStringLiteral("Army Roster"), QStringLiteral("Szarekh's Host"));
        QVERIFY(editor);
        walk->addThroughDialog(editor, QStringLiteral("Character"), QStringLiteral("Overlord"));
        walk->addThroughDialog(editor, QStringLiteral("Battleline"), QStringLiteral("Immortals"));
        walk->addRosterCounter(QStringLiteral("CP"), 2);
        const QString overlordId = findUnit(roster(), QStringLiteral("Overlord"))->id;
        const QString immortalsId = findUnit(roster(), QStringLiteral("Immortals"))->id;

        // ---- Game day: the Overlord's card opened, a use marked.
        ViewRosterScreen* view = openGameDay();
        QVERIFY(view);
        walk->shot(QStringLiteral("game_day"));
        QWidget* overlordCard = unitCard(overlordId);
        QVERIFY(overlordCard);
        QVERIFY(tap(findNamed<QWidget>(overlordCard, QStringLiteral("unitName"))));
        settleWidgets();
        QList<QToolButton*> marks;
        QVERIFY(spinUntil([&] {
            overlordCard = unitCard(overlordId);
            marks = overlordCard ? visibleWithPrefix<QToolButton>(overlordCard, QStringLiteral("markUseButton"))
                                 : QList<QToolButton*>();
            return !marks.isEmpty();
        }, 5000));
        QVERIFY(tap(marks.first()));
        settleWidgets();
        const UseTracking::Kind used = view->useTracking().abilityCounts().size() > 0 ? UseTracking::Kind::Abilities
                                                                                       : UseTracking::Kind::Weapons;
        const auto marked = view->useTracking().counts(used);
        QCOMPARE(marked.size(), qsizetype(1));
        walk->shot(QStringLiteral("use_marked"));

        // ---- The Immortals killed, the roster counter raised.
        QWidget* immortalsCard = unitCard(immortalsId);
        QVERIFY(immortalsCard);
        QVERIFY(tap(findNamed<QWidget>(immortalsCard, QStringLiteral("killedButton"))));
        QVERIFY(spinUntil([&] { return view->isUnitKilled(immortalsId); }));
        settleWidgets();
        QWidget* killed = nullptr;
        QVERIFY(spinUntil([&] {
            const auto shown = visibleWithPrefix(view, QStringLiteral("killed_units_section"));
            killed = shown.isEmpty() ? nullptr : shown.first();
            return killed != nullptr;
        }));
        // The "Killed Units" card opens on a tap; the unit is revived from
        // there and killed again from its category.
        {
            auto* section = qobject_cast<ExpansionTile*>(killed);
            QVERIFY(section);
            if (!section->isExpanded())
                QVERIFY(tap(section->header()));
            QVERIFY(spinUntil([&] { return section->isExpanded() && unitCard(immortalsId); }));
            settleWidgets();
            // The shot shows the killed unit (the opened card may lay out
            // after the tap that scrolled its header into view).
            ensureVisible(unitCard(immortalsId));
            settleWidgets();
            walk->shot(QStringLiteral("killed_units"));
            QVERIFY(tap(findNamed<QWidget>(unitCard(immortalsId), QStringLiteral("killedButton"))));
            QVERIFY(spinUntil([&] { return !view->isUnitKilled(immortalsId); }));
            settleWidgets();
            QVERIFY(spinUntil([&] { return visibleWithPrefix(view, QStringLiteral("killed_units_section")).isEmpty(); }));
            // The page shows the change on the next turn of the event loop.
            QWidget* killButton = nullptr;
            QVERIFY(spinUntil([&] {
                QWidget* card = unitCard(immortalsId);
                killButton = card ? card->findChild<QWidget*>(QStringLiteral("killedButton")) : nullptr;
                return killButton && killButton->isVisible();
            }, 5000));
            QVERIFY(tap(killButton));
            QVERIFY(spinUntil([&] { return view->isUnitKilled(immortalsId); }));
            settleWidgets();
        }
        QWidget* cp = nullptr;
        QVERIFY(spinUntil([&] { return (cp = visibleWithPrefix(view, QStringLiteral("rosterCounter:CP")).value(0)); }));
        QVERIFY(tap(findNamed<QWidget>(cp, QStringLiteral("incrementButton"))));
        QVERIFY(spinUntil([&] {
            cp = visibleWithPrefix(view, QStringLiteral("rosterCounter:CP")).value(0);
            return cp && labelText(cp, QStringLiteral("counterValue")) == QStringLiteral("3");
        }));
        QCOMPARE(roster().counters.value_or(CounterMap()).value(QStringLiteral("CP")), std::optional<int64_t>(3));
        walk->shot(QStringLiteral("killed"));

        // ---- Back in the editor: the counter tile shows the raised value.
        QVERIFY(tap(findNamed<QWidget>(view, QStringLiteral("backButton"))));
        QVERIFY(spinUntil([&] { return walk->rosterEditor() != nullptr; }));
        settleWidgets();
        editor = walk->rosterEditor();
        QWidget* counterTile = nullptr;
        QVERIFY(spinUntil([&] {
            counterTile = visibleWithPrefix(walk->rosterEditor(), QStringLiteral("counterTile:")).value(0);
            return counterTile != nullptr;
        }));
        QCOMPARE(labelText(counterTile, QStringLiteral("valueLabel")), QStringLiteral("3"));
        QCOMPARE(findNamed<QLabel>(editor, QStringLiteral("totalCostLabel"))->text(),
                 CostService::instance().getTotalCostText(roster()));

        // ---- The Immortals raised to ten models.
        walk->openSelectionEditor(immortalsId);
        auto countOf = [&]() -> int {
            QWidget* tile = unitTitled(walk->selectionEditor(), QStringLiteral("optionTile:"),
                                       QStringLiteral("optionTitle"), QStringLiteral("Immortal"));
            QLabel* count = tile ? tile->findChild<QLabel*>(QStringLiteral("countLabel")) : nullptr;
            return count ? count->text().toInt() : -1;
        };
        QCOMPARE(countOf(), 5);
        for (int count = 5; count < 10; ++count) {
            QWidget* tile = unitTitled(walk->selectionEditor(), QStringLiteral("optionTile:"),
                                       QStringLiteral("optionTitle"), QStringLiteral("Immortal"));
            QVERIFY(tile);
            QVERIFY(tap(findNamed<QWidget>(tile, QStringLiteral("plusButton"))));
            QVERIFY(spinUntil([&] { return countOf() == count + 1; }));
        }
        walk->backToRosterEditor();
        const QString immortalsPoints =
            CostService::instance().getSelectionCostText(*findUnit(roster(), QStringLiteral("Immortals")), roster());
        QCOMPARE(labelText(walk->unitTile(immortalsId), QStringLiteral("pointsLabel")), immortalsPoints);

        // ---- Game day again: the edit shows, the use mark and the counter
        // are kept, no unit is killed.
        view = openGameDay();
        QVERIFY(view);
        QCOMPARE(findNamed<QLabel>(view, QStringLiteral("totalCostLabel"))->text().contains(
                     QString::number(roster().points)),
                 true);
        QVERIFY(!view->isUnitKilled(immortalsId));
        QVERIFY(visibleWithPrefix(view, QStringLiteral("killed_units_section")).isEmpty());
        const QStringList header = cardHeader(immortalsId);
        QVERIFY2(header.contains(immortalsPoints), qPrintable(header.join(QStringLiteral(" | "))));
        QVERIFY2(header.join(QLatin1Char('\n')).contains(QStringLiteral("10x Immortal")),
                 qPrintable(header.join(QStringLiteral(" | "))));
        QCOMPARE(view->useTracking().counts(used), marked);
        cp = visibleWithPrefix(view, QStringLiteral("rosterCounter:CP")).value(0);
        QVERIFY(cp);
        QCOMPARE(labelText(cp, QStringLiteral("counterValue")), QStringLiteral("3"));
        walk->shot(QStringLiteral("game_day_again"));
    }

    // The export menu's roster archive, read back, and the web link, imported
    // back from home, both give the roster as it was.
    void exportedAndImportedBack_data() { AppWalk::addThemeRows(); }
    void exportedAndImportedBack() {
        QFETCH(QString, theme);
        if (!AppWalk::hasRealData())
            QSKIP("The real game data is not available");
        walk = std::make_unique<AppWalk>(QStringLiteral("walk_share"), theme);
        walk->serveRealData();
        auto cloud = std::make_shared<SharingCloud>();
        walk->bed->cloud = cloud;
        // The reachability test before a share asks the fake service.
        AppSettings::setOverride(Setting::FirestoreBase, walk->bed->server.baseUrl() + QStringLiteral("/v1"));
        walk->startWithGameSystem();
        if (QTest::currentTestFailed())
            return;
        EditRosterScreen* editor = walk->createRoster(QStringLiteral("Aeldari - Craftworlds"),
                                                      QStringLiteral("Army Roster"), QStringLiteral("Biel-Tan Host"));
        QVERIFY(editor);
        walk->addThroughDialog(editor, QStringLiteral("Character"), QStringLiteral("Farseer"));
        walk->addThroughDialog(editor, QStringLiteral("Battleline"), QStringLiteral("Guardian Defenders"));
        // A wargear choice of the Farseer.
        walk->openSelectionEditor(findUnit(roster(), QStringLiteral("Farseer"))->id);
        QStringList seen;
        const QString ticked = walk->tickOption(QString(), QString(), &seen);
        QVERIFY2(!ticked.isEmpty(), qPrintable(seen.join(QStringLiteral(", "))));
        walk->backToRosterEditor();
        QVERIFY(spinUntil([&] { return !controller().hasPendingSave(roster().id); }, 10000));
        const QString originalId = roster().id;
        const QStringList original = contentOf(roster());

        // ---- The roster archive, saved where the player chooses.
        QTemporaryDir target;
        const QString archivePath = target.filePath(QStringLiteral("Biel-Tan_Host.rosz"));
        FakeFileDialog saveAs(archivePath);
        QVERIFY(tap(findNamed<QWidget>(walk->rosterEditor(), QStringLiteral("exportButton"))));
        QDialog* menu = walk->waitForDialog(QStringLiteral("exportMenu"));
        QVERIFY(menu);
        walk->shot(QStringLiteral("export_menu"));
        walk->pressAndWaitClosed(menu, QStringLiteral("exportEntry:rosz"));
        QVERIFY2(spinUntil([&] { return QFile::exists(archivePath); }, 10000),
                 qPrintable(QStringLiteral("%1 save requests; %2").arg(saveAs.requests.size()).arg(walk->bed->logText().right(1500))));
        QFile archive(archivePath);
        QVERIFY(archive.open(QIODevice::ReadOnly));
        const auto entries = RosterArchive::read(archive.readAll());
        QVERIFY(entries && entries->size() == 1);
        QCOMPARE(entries->first().name, QStringLiteral("Biel-Tan_Host.ros"));
        const ArmyList unpacked = ArmyListParser::parseArmyList(QString::fromUtf8(entries->first().content));
        QCOMPARE(contentOf(unpacked), original);

        // ---- The web link, then "Import List" from home with it.
        QVERIFY(tap(findNamed<QWidget>(walk->rosterEditor(), QStringLiteral("exportButton"))));
        menu = walk->waitForDialog(QStringLiteral("exportMenu"));
        QVERIFY(menu);
        walk->pressAndWaitClosed(menu, QStringLiteral("exportEntry:web"));
        QDialog* result = walk->waitForDialog(QStringLiteral("webShareResultDialog"));
        QVERIFY(result);
        // The link is copied with the button beside it (the label shows it cut short).
        RecordingClipboard clipboard;
        QVERIFY(tap(findNamed<QWidget>(result, QStringLiteral("copyLinkButton"))));
        QVERIFY(spinUntil([&] { return !clipboard.texts.isEmpty(); }, 5000));
        const QString link = clipboard.text();
        QCOMPARE(link, cloud->shareLink(cloud->shared.keys().value(0)));
        walk->shot(QStringLiteral("web_link"));
        walk->pressAndWaitClosed(result, QStringLiteral("closeButton"));
        QVERIFY(tap(findNamed<QWidget>(walk->rosterEditor(), QStringLiteral("backButton"))));
        QVERIFY(spinUntil([&] { return walk->home() && walk->home()->isVisible() && walk->stack->size() == 1; }, 30000));
        settleWidgets();
        QVERIFY(tap(findNamed<QWidget>(walk->home(), QStringLiteral("createButton"))));
        QWidget* sheet = nullptr;
        QVERIFY(spinUntil([&] {
            const QList<QWidget*> shown = visibleWithPrefix(walk->window.get(), QStringLiteral("createSheet"));
            sheet = shown.isEmpty() ? nullptr : shown.last();
            return sheet != nullptr;
        }));
        QVERIFY(tap(findNamed<QWidget>(sheet, QStringLiteral("importListOption"))));
        QDialog* import = walk->waitForDialog(QStringLiteral("importListDialog"));
        QVERIFY(import);
        // The copied link is pasted into the field.
        auto* field = findNamed<QLineEdit>(import, QStringLiteral("nameField"));
        QVERIFY(field && tap(field));
        field->selectAll();
        field->insert(link);
        walk->shot(QStringLiteral("import_list"));
        QPointer<QDialog> importGuard(import);
        QVERIFY(tap(findNamed<QWidget>(import, QStringLiteral("actionButton"))));
        QVERIFY2(spinUntil([&] { return importGuard.isNull() || !importGuard->isVisible(); }, 10000),
                 qPrintable(walk->bed->logText().split(QLatin1Char(10)).filter(QRegularExpression(QStringLiteral("^(SEVERE|WARNING|INFO)"))).join(QLatin1Char(10)).right(900)));
        QVERIFY(spinUntil([&] { return controller().armyListMetadata().size() == 2; }, 30000));
        QString importedId;
        for (const auto& metadata : controller().armyListMetadata()) {
            if (metadata.id != originalId)
                importedId = metadata.id;
        }
        QVERIFY(!importedId.isEmpty());
        auto loaded = startTask(controller().loadFullArmyList(importedId));
        QVERIFY(waitUntilDone(loaded, 30000));
        QVERIFY(!loaded->error && loaded->value.value());
        QCOMPARE(contentOf(*loaded->value.value()), original);
        walk->shot(QStringLiteral("home_imported"));
    }
};

QTEST_MAIN(TestWalkPlay)
#include "tst_walk_play.moc"
