// The game-day unit cards offscreen: the header at window widths 349 and 350,
// the calculator button only with weapons, the reference button (haptic tap,
// both 2 s messages, a merged card looking up its host, no message once the
// card is gone), the killed toggle, expansion and the body (tables, notes,
// counters box), the sub-selection lines, the profile tables' suffixes,
// values, keyword chips with their tooltip above, use controls at 0, between
// and at the cap, a profile without holder, the detachment card, and
// screenshots of a real Space Marines roster (skipped without the data).

#include "controllers/app_controller.h"
#include "parsers/army_list_parser.h"
#include "platform/route_stack.h"
#include "rules/rules_context.h"
#include "rules/rules_engine.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/text_style_helpers.h"
#include "view_models/mathhammer_hand_over.h"
#include "view_models/merged_units.h"
#include "widgets/expansion_tile.h"
#include "widgets/profile_table.h"
#include "widgets/unit_card.h"

#include "click_at.h"
#include "recording_platform.h"
#include "recording_unit_card_host.h"
#include "roster_library_support.h"
#include "screen_test_bed.h"
#include "selection_outline.h"
#include "test_support.h"
#include "text_size.h"
#include "widget_driver.h"

#include <QHelpEvent>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>

namespace {

using Kind = UseTracking::Kind;

// Answers every look-up with `answer` (or throws "boom") after `delayMs`, and
// records the names asked for.
class ScriptedReferences final : public ReferenceService {
public:
    // Records the entry name, catalogue and libraries before any delay or failure, so abandoned
    // and failed lookups are counted too. The names and catalogues lists grow with each call,
    // while the libraries list keeps only the latest call's value.
    QCoro::Task<UnitPtr> findMatchingUnitByLibraryNames(QString entryName, QString catalogue,
                                                        QStringList libraryNames) override {
        names.append(entryName);
        catalogues.append(catalogue);
        libraries = libraryNames;
        // The suspension lets a test destroy the card while the lookup is still pending.
        if (delayMs > 0)
            co_await sleepFor(Milliseconds(delayMs));
        // The exception is thrown after the delay, so it reaches the card as a failed lookup; the
        // tests expect "Error loading reference" for it.
        if (fail)
            throw AppException(QStringLiteral("boom"));
        co_return answer;
    }
    QStringList names;
    QStringList catalogues;
    QStringList libraries;
    // When left null, the lookup reports that no unit matched.
    UnitPtr answer;
    bool fail = false;
    int delayMs = 0;
};

// The tests read this format as follows. Top-level "S" lines become the force's selections, in
// order: squad 0, captain 1, scouts 2, Gladius 3, empty detachment 4. Indented lines belong to the
// selection above them. "$" gives points, "N" a note, "K" a category, "R" a rule with its text,
// and "A" the id of the unit the selection is attached to.
const QString kRoster = QStringLiteral(
    "S Intercessor Squad|unit|1|squad\n"
    "  P pu|Intercessor|Unit|M=6\";T=4;SV=3+*;W=2\n"
    "  P oath|Oath of Moment|Abilities|Description=re-roll\n"
    "  R Oath of Moment|Re-roll hits.\n"
    "  R Assault|Can shoot after advancing.\n"
    "  K Infantry\n"
    "  K Configuration\n"
    "  $ 80\n"
    "  N Holds the objective\n"
    "  C Wounds=2\n"
    "  S Intercessor Sergeant|model|1\n"
    "    S Hunter-killer|upgrade|1\n"
    "      P hk|Hunter-killer missile|Ranged Weapons|Range=48\";S=14;Keywords=Indirect Fire, One Shot\n"
    "  S Intercessors|model|9\n"
    "    P br|Bolt rifle|Ranged Weapons|Range=24\";A=2;Keywords=Assault, Heavy\n"
    "S Captain|model|1|captain\n"
    "  A squad\n"
    "  P pc|Captain|Unit|M=6\";SV=3+\n"
    "  P rite|Rites of Battle|Abilities|Description=Once per battle, re-roll one roll.\n"
    "  $ 80\n"
    "  S Relic blade|upgrade|1\n"
    "S Scout|model|5|scouts\n"
    "  P ps|Scout|Unit|M=6\"\n"
    "S Gladius Detachment|upgrade|1|det\n"
    "  S Gladius Task Force|upgrade|1\n"
    "    R Combat Doctrines|Once per battle round, choose one doctrine.\n"
    "S Empty Detachment|upgrade|1|det2\n");

// Each test builds a fresh Bed, so the host's calls, expanded set and use tracking always start
// empty.
struct Bed {
    std::shared_ptr<Force> force = forceOf(kRoster);
    // The lambda reads force, which is declared earlier and therefore already initialised, because
    // members are initialised in declaration order.
    std::unique_ptr<ArmyList> roster = [this] {
        auto made = std::make_unique<ArmyList>(QStringLiteral("r1"), QStringLiteral("Roster"), QStringLiteral("gs"));
        made->catalogue = QStringLiteral("Imperium - Space Marines");
        RosterForceAccess::appendForce(*made, force);
        return made;
    }();
    RecordingUnitCardHost host;
    ScriptedReferences references;
    // host is declared after roster, so it is destroyed first and never outlives the roster it
    // points to.
    Bed() {
        host.roster = roster.get();
        host.references = &references;
        host.libraries = {QStringLiteral("Imperium - Space Marines Library")};
    }
    const Selection& squad() const { return *force->selections()[0]; }
    const Selection& captain() const { return *force->selections()[1]; }
    const Selection& scouts() const { return *force->selections()[2]; }
    // Index 0 is the squad with the captain attached, which the cards name "Intercessor Squad +
    // Captain" and price at 160 pts.
    MergedUnit merged() const { return MergedUnits::findAttachedUnits(*force)[0]; }
};

// A window of the given width holding one card.
struct Window {
    QWidget window;
    // The layout is created with the window as its parent, which installs it there; window is
    // declared first, so it exists by then.
    QVBoxLayout* layout = new QVBoxLayout(&window);
    QWidget* card = nullptr;
    Window(QWidget* made, int width) {
        card = made;
        layout->addWidget(card);
        // The stretch keeps the card at its natural height at the top. Only the width varies
        // between tests, because the header's layout depends on it.
        layout->addStretch(1);
        window.resize(width, 700);
        window.show();
        // Settling after show gives final geometry, so position checks do not read the sizes from
        // before layout.
        settleWidgets();
    }
};

// The lines come back in the order findChildren returns them. The expected lists in the tests
// depend on that order.
QStringList lineTexts(QWidget* card) {
    QStringList texts;
    for (QLabel* line : card->findChildren<QLabel*>(QStringLiteral("subSelectionLine")))
        texts.append(line->text());
    return texts;
}

QStringList rowLabels(QWidget* table) {
    QStringList texts;
    for (QLabel* label : table->findChildren<QLabel*>(QStringLiteral("nameLabel")))
        texts.append(label->text());
    return texts;
}

} // namespace

class TestUnitCards : public QObject, private ScreenTestBed {
    Q_OBJECT

    // The bed's pieces, by this file's names.
    std::unique_ptr<RecordingNotifier>& m_notifier = notifier;
    std::unique_ptr<InstalledRouteStack>& m_stack = stack;
    // This object is created after startBed and reset before endBed, so it never outlives the bed.
    std::unique_ptr<CountingHaptics> m_haptics;

private slots:
    void init() {
        // The one route pushed here gives a stack size of 1, and referenceButton treats any size
        // above 1 as navigation.
        startBed(WithDataDir | WithNotifier | WithRoutes);
        m_haptics = std::make_unique<CountingHaptics>();
        m_stack->push(QStringLiteral("/view-roster"));
        // The dark theme is set at every start because realDataScreenshots switches to cream
        // during its run.
        AppColors::setDarkTheme();
        AppTheme::apply();
    }
    void cleanup() {
        m_haptics.reset();
        endBed();
    }

    // 349 and 350 straddle the switch: 349 px gives the stacked header and 350 px the single row.
    void headerFollowsTheWindowWidth() {
        Bed bed;
        Window w(new UnitCard(bed.squad(), bed.host), 349);
        auto* card = static_cast<UnitCard*>(w.card);
        QCOMPARE(card->property("headerMode").toString(), QStringLiteral("stacked"));
        QVERIFY(card->isStacked());
        auto* points = findNamed<QLabel>(card, QStringLiteral("pointsLabel"));
        auto* reference = findNamed<QToolButton>(card, QStringLiteral("referenceButton"));
        // Stacked: the points above the reference button, on the right.
        QVERIFY(points->mapTo(card, QPoint(0, 0)).y() < reference->mapTo(card, QPoint(0, 0)).y());
        w.window.resize(350, 700);
        settleWidgets();
        QCOMPARE(card->property("headerMode").toString(), QStringLiteral("row"));
        points = findNamed<QLabel>(card, QStringLiteral("pointsLabel"));
        reference = findNamed<QToolButton>(card, QStringLiteral("referenceButton"));
        auto* name = findNamed<QLabel>(card, QStringLiteral("unitName"));
        // One row: name, buttons, points side by side.
        QVERIFY(std::abs(points->mapTo(card, QPoint(0, points->height() / 2)).y() -
                         reference->mapTo(card, QPoint(0, reference->height() / 2)).y()) < 12);
        QVERIFY(name->mapTo(card, QPoint(0, 0)).x() < reference->mapTo(card, QPoint(0, 0)).x());
        QVERIFY(reference->mapTo(card, QPoint(0, 0)).x() < points->mapTo(card, QPoint(0, 0)).x());
        QCOMPARE(points->text(), QStringLiteral("80 pts"));
        QVERIFY(findNamed<QToolButton>(card, QStringLiteral("calculatorButton")));
        // Going back to 349 shows that the mode switches in both directions, not only once.
        w.window.resize(349, 700);
        settleWidgets();
        QCOMPARE(card->property("headerMode").toString(), QStringLiteral("stacked"));
    }

    // The calculator button opens "/mathhammer" with the merged unit's
    // hand-over, and not a second time while the calculator is current.
    void calculatorButton() {
        Bed bed;
        const MergedUnit unit = bed.merged();
        Window w(new UnitCard(unit, bed.host), 500);
        // The spy counts emissions. The second click below still emits, even though it pushes no
        // route, so the count reaches 2.
        QSignalSpy requested(w.card, SIGNAL(calculatorRequested()));
        QVERIFY(clickNamed(w.card, QStringLiteral("calculatorButton")));
        QCOMPARE(m_stack->currentRoute(), QStringLiteral("/mathhammer"));
        const QVariantMap arguments = m_stack->currentArguments().toMap();
        // QVariantMap keeps its keys sorted, so the exact key list can be compared.
        QCOMPARE(arguments.keys(), QStringList({"profileCounts", "selection", "weaponProfiles"}));
        const auto selection = arguments.value(QStringLiteral("selection")).value<HandOverSelection>();
        QCOMPARE(selection.id, QStringLiteral("squad"));
        QCOMPARE(selection.name, QStringLiteral("Intercessor Squad + Captain"));
        QCOMPARE(selection.entryId, bed.squad().entryId);
        QCOMPARE(selection.number, 1);
        QCOMPARE(profileNames(arguments.value(QStringLiteral("weaponProfiles")).value<ProfileList>()),
                 QStringLiteral("Bolt rifle, Hunter-killer missile"));
        const QVariantMap counts = arguments.value(QStringLiteral("profileCounts")).toMap();
        // A count key is the profile name followed by name:value pairs, joined with "::". The Bolt
        // rifle is carried by 9 Intercessors, so 9; the Captain's profile appears once, so 1.
        QCOMPARE(counts.value(QStringLiteral("Bolt rifle::Range:24\"::A:2")).toInt(), 9);
        QCOMPARE(counts.value(QStringLiteral("Captain::M:6\"::SV:3+")).toInt(), 1);
        // The size is noted before a second click while /mathhammer is current; that click must
        // add no route.
        const int routes = m_stack->size();
        QVERIFY(clickNamed(w.card, QStringLiteral("calculatorButton")));
        QCOMPARE(m_stack->size(), routes);
        QCOMPARE(requested.count(), 2);
        // A plain unit hands over its own selection.
        m_stack->pop();
        Window plain(new UnitCard(bed.squad(), bed.host), 500);
        QVERIFY(clickNamed(plain.card, QStringLiteral("calculatorButton")));
        QCOMPARE(m_stack->currentArguments().toMap().value(QStringLiteral("selection")).value<HandOverSelection>().name,
                 QStringLiteral("Intercessor Squad"));
    }

    // The scouts carry only a Unit profile and no "$" line, so the card has neither a calculator
    // button nor a points label.
    void noCalculatorWithoutWeapons() {
        Bed bed;
        Window w(new UnitCard(bed.scouts(), bed.host), 500);
        QVERIFY(!w.card->findChild<QToolButton*>(QStringLiteral("calculatorButton")));
        QVERIFY(w.card->findChild<QToolButton*>(QStringLiteral("referenceButton")));
        QVERIFY(!w.card->findChild<QLabel*>(QStringLiteral("pointsLabel"))); // no points, no badge
    }

    void referenceButton_data() {
        // The columns are the merged card, a thrown lookup, a match, the name expected to be
        // looked up and the snackbar text. An empty text means a pushed route is expected instead.
        QTest::addColumn<bool>("merged");
        QTest::addColumn<bool>("fail");
        QTest::addColumn<bool>("match");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("message");
        QTest::newRow("no match") << false << false << false << "Intercessor Squad"
                                  << "No reference found for Intercessor Squad";
        QTest::newRow("failure") << false << true << false << "Intercessor Squad" << "Error loading reference";
        // A merged card asks for its host's name, "Intercessor Squad", not the combined card
        // title.
        QTest::newRow("merged card looks up the host") << true << false << false << "Intercessor Squad"
                                                       << "No reference found for Intercessor Squad";
        QTest::newRow("a match opens the unit") << true << false << true << "Intercessor Squad" << "";
    }

    void referenceButton() {
        QFETCH(bool, merged);
        QFETCH(bool, fail);
        QFETCH(bool, match);
        QFETCH(QString, message);
        Bed bed;
        bed.references.fail = fail;
        if (match) {
            auto unit = std::make_shared<Unit>();
            unit->name = QStringLiteral("Intercessor Squad");
            bed.references.answer = unit;
        }
        const MergedUnit unit = bed.merged();
        Window w(merged ? new UnitCard(unit, bed.host) : new UnitCard(bed.squad(), bed.host), 500);
        QVERIFY(clickOn(findNamed<QToolButton>(w.card, QStringLiteral("referenceButton"))));
        // Waits up to 5 s for either outcome: a snackbar, or a route pushed above /view-roster.
        QVERIFY(spinUntil([&] { return !m_notifier->snackbars.isEmpty() || m_stack->size() > 1; }, 5000));
        // A single light tap follows the click, whatever the lookup's outcome.
        QCOMPARE(m_haptics->lightTaps, 1);
        QTEST(bed.references.names.value(0), "asked");
        // The roster's catalogue and the names of its libraries, as the view gives them.
        QCOMPARE(bed.references.catalogues.value(0), QStringLiteral("Imperium - Space Marines"));
        QCOMPARE(bed.references.libraries, QStringList{QStringLiteral("Imperium - Space Marines Library")});
        if (message.isEmpty()) {
            QCOMPARE(m_stack->currentRoute(), QStringLiteral("/reference-unit"));
            QVERIFY(m_notifier->snackbars.isEmpty());
        } else {
            QCOMPARE(m_notifier->snackbars.size(), 1);
            QCOMPARE(m_notifier->snackbars[0].message, message);
            // The failure message and the no-match message both show for 2000 ms.
            QCOMPARE(m_notifier->snackbars[0].duration, std::chrono::milliseconds(2000));
        }
        QVERIFY(bed.roster); // nothing else changed
    }

    // The lookup is suspended for 50 ms while the window and its card are deleted. The 200 ms wait
    // lets it finish, and the lookup was made, yet no snackbar appears.
    void noMessageOnceTheCardIsGone() {
        Bed bed;
        bed.references.delayMs = 50;
        auto* window = new Window(new UnitCard(bed.squad(), bed.host), 500);
        QVERIFY(clickOn(findNamed<QToolButton>(window->card, QStringLiteral("referenceButton"))));
        delete window;
        QTest::qWait(200);
        QCOMPARE(bed.references.names.size(), 1);
        QVERIFY(m_notifier->snackbars.isEmpty());
    }

    void aPlaceholderHostLooksUpNothing() {
        Bed bed;
        // "A nowhere" attaches the unit to an id that does not exist, so the merged card's host is
        // a placeholder named "Unknown Unit".
        const auto lost = forceOf(QStringLiteral("S Lone|model|1|lone\n  A nowhere\n  P w|Gun|Ranged Weapons|Range=12\n"));
        const MergedUnit unit = MergedUnits::findAttachedUnits(*lost)[0];
        Window w(new UnitCard(unit, bed.host), 500);
        QCOMPARE(findNamed<QLabel>(w.card, QStringLiteral("unitName"))->text(), QStringLiteral("Unknown Unit + Lone"));
        QVERIFY(clickOn(findNamed<QToolButton>(w.card, QStringLiteral("referenceButton"))));
        // The short wait gives a lookup time to start. None does, and no haptic tap happens.
        QTest::qWait(20);
        QVERIFY(bed.references.names.isEmpty());
        QCOMPARE(m_haptics->lightTaps, 0);
    }

    // The killed state lives in the host, so the second card, built from the same host, starts
    // killed and its click revives the unit.
    void killedToggle() {
        Bed bed;
        {
            Window w(new UnitCard(bed.squad(), bed.host), 500);
            QCOMPARE(findNamed<QToolButton>(w.card, QStringLiteral("killedButton"))->property("killed").toBool(), false);
            QVERIFY(clickNamed(w.card, QStringLiteral("killedButton")));
        }
        {
            Window w(new UnitCard(bed.squad(), bed.host), 500);
            QCOMPARE(findNamed<QToolButton>(w.card, QStringLiteral("killedButton"))->property("killed").toBool(), true);
            QVERIFY(clickNamed(w.card, QStringLiteral("killedButton")));
        }
        QCOMPARE(bed.host.calls, QStringList({"kill squad", "revive squad"}));
    }

    // The body is built only on expansion, so no profile table exists before the header click.
    void expansionAndBody() {
        Bed bed;
        const QString before = ArmyListParser::generateXml(*bed.roster);
        Window w(new UnitCard(bed.squad(), bed.host), 600);
        auto* card = static_cast<UnitCard*>(w.card);
        QVERIFY(!card->findChild<QWidget*>(QStringLiteral("profileTable:Unit Profiles")));
        QTest::mouseClick(card->tile()->header(), Qt::LeftButton);
        settleWidgets();
        // Expanding tells the host "expand squad 1" first and then "overlay".
        QCOMPARE(bed.host.calls, QStringList({"expand squad 1", "overlay"}));
        for (const char* name : {"profileTable:Unit Profiles", "profileTable:Weapon Profiles",
                                 "profileTable:Other Profiles", "notesBox", "countersBox"})
            QVERIFY2(card->findChild<QWidget*>(QString::fromLatin1(name)), name);
        QCOMPARE(findNamed<QLabel>(card, QStringLiteral("notesText"))->text(), QStringLiteral("Holds the objective"));
        // A card built for an expanded unit starts expanded; a collapse is told.
        Window again(new UnitCard(bed.squad(), bed.host), 600);
        QVERIFY(static_cast<UnitCard*>(again.card)->tile()->isExpanded());
        QTest::mouseClick(static_cast<UnitCard*>(again.card)->tile()->header(), Qt::LeftButton);
        QCOMPARE(bed.host.calls.mid(2), QStringList({"expand squad 0", "overlay"}));
        // The roster's XML is identical before and after, which shows the card changed nothing in
        // it.
        QCOMPARE(ArmyListParser::generateXml(*bed.roster), before);
    }

    // A click on the card's name or on one of its lines opens the card, as a
    // tap on its header does (the press goes through the text).
    void clickingACardsTextOpensIt_data() {
        QTest::addColumn<QString>("label");
        QTest::newRow("name") << "unitName";
        QTest::newRow("line") << "subSelectionLine";
        QTest::newRow("points") << "pointsLabel";
    }
    void clickingACardsTextOpensIt() {
        QFETCH(QString, label);
        Bed bed;
        Window w(new UnitCard(bed.squad(), bed.host), 600);
        auto* card = static_cast<UnitCard*>(w.card);
        QVERIFY(!card->tile()->isExpanded());
        // value(0) yields null when no label has that name, so the QVERIFY below catches a missing
        // label.
        QLabel* text = card->findChildren<QLabel*>(label).value(0);
        QVERIFY(text && text->isVisible());
        // The press lands on the label and must pass through it to the tile's header for the card
        // to expand.
        QVERIFY(clickOn(text));
        settleWidgets();
        QVERIFY(card->tile()->isExpanded());
        QVERIFY(card->findChild<QWidget*>(QStringLiteral("profileTable:Unit Profiles")));
        QCOMPARE(bed.host.calls.value(0), QStringLiteral("expand squad 1"));
    }

    void subSelectionLines() {
        Bed bed;
        // The path runs squad, Sergeant, Hunter-killer and its profile, and the id is built from
        // "squad", that holder and the profile. The trailing number matches what the card itself
        // records ("add weapons … 1" in useControls), and the line then reads "(used)".
        bed.host.tracking.increment(Kind::Weapons,
                                    UseRules::useId(QStringLiteral("squad"), *bed.squad().selections()[0]->selections()[0],
                                                    *bed.squad().selections()[0]->selections()[0]->profiles->at(0)),
                                    1);
        Window plain(new UnitCard(bed.squad(), bed.host), 500);
        QCOMPARE(lineTexts(plain.card),
                 QStringList({"• Intercessor Sergeant", "• Hunter-killer (used)", "• 9x Intercessors"}));
        // The captain's own card lists its Relic blade and an "Attached:" line naming its host.
        Window attached(new UnitCard(bed.captain(), bed.host), 500);
        QCOMPARE(lineTexts(attached.card), QStringList({"• Relic blade", "• Attached: Intercessor Squad"}));
        const MergedUnit unit = bed.merged();
        Window merged(new UnitCard(unit, bed.host), 500);
        QCOMPARE(findNamed<QLabel>(merged.card, QStringLiteral("unitName"))->text(),
                 QStringLiteral("Intercessor Squad + Captain"));
        // The merged price is the two "$ 80" lines: 80 + 80 = 160.
        QCOMPARE(findNamed<QLabel>(merged.card, QStringLiteral("pointsLabel"))->text(), QStringLiteral("160 pts"));
        // The merged card lists the captain's lines before the squad's and leaves out the
        // "Attached:" line.
        QCOMPARE(lineTexts(merged.card), QStringList({"• Relic blade", "• Intercessor Sergeant", "• Hunter-killer (used)",
                                                      "• 9x Intercessors"}));
    }

    void profileTables() {
        Bed bed;
        // With "squad" in the host's expanded set, the card is built open and its tables exist at
        // once.
        bed.host.expanded = {QStringLiteral("squad")};
        Window plain(new UnitCard(bed.squad(), bed.host), 600);
        QWidget* units = findNamed<QWidget>(plain.card, QStringLiteral("profileTable:Unit Profiles"));
        // The suffix counts the models: 1 Sergeant and 9 Intercessors make x10.
        QCOMPARE(rowLabels(units), QStringList({"Intercessor (x10)"}));
        QStringList cells;
        QWidget* values = findNamed<QWidget>(findNamed<QWidget>(units, QStringLiteral("profileRow:0")),
                                             QStringLiteral("valuesRow"));
        for (QLabel* piece : findNamed<QWidget>(values, QStringLiteral("cell:SV"))->findChildren<QLabel*>())
            cells.append(piece->text());
        QCOMPARE(cells.size(), 1);
        // SV shows as a single label that keeps the asterisk from "3+*".
        QVERIFY2(cells[0].contains(QStringLiteral("3+*")), qPrintable(cells[0]));
        QWidget* weapons = findNamed<QWidget>(plain.card, QStringLiteral("profileTable:Weapon Profiles"));
        // The Bolt rifle has 9 holders, hence x9. The Hunter-killer has one holder and gets no
        // suffix.
        QCOMPARE(rowLabels(weapons), QStringList({"Bolt rifle (x9)", "Hunter-killer missile"}));
        QWidget* other = findNamed<QWidget>(plain.card, QStringLiteral("profileTable:Other Profiles"));
        QVERIFY(findNamed<QWidget>(other, QStringLiteral("rulesRow")));
        QVERIFY(findNamed<QWidget>(other, QStringLiteral("categoryChip:Infantry")));
        // Infantry becomes a chip, but Configuration does not.
        QVERIFY(!other->findChild<QWidget*>(QStringLiteral("categoryChip:Configuration")));

        // The keyword chip's tooltip opens above it, with the unit's rule.
        auto* chip = findNamed<KeywordChip>(weapons, QStringLiteral("keywordChip:Assault"));
        // The chip's description is the unit's own "R Assault" rule text.
        QCOMPARE(chip->description(), QStringLiteral("Can shoot after advancing."));
        // A synthetic ToolTip event at (2, 2) in the chip's coordinates, with the matching global
        // position, stands in for hovering.
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), chip->mapToGlobal(QPoint(2, 2)));
        QCoreApplication::sendEvent(chip, &help);
        QVERIFY(chip->tooltip() && chip->tooltip()->isVisible());
        // The tooltip must lie wholly above the chip, or be pinned to the top of the screen's
        // available area when there is no room above.
        QVERIFY(chip->tooltip()->geometry().bottom() < chip->mapToGlobal(QPoint(0, 0)).y() ||
                chip->tooltip()->geometry().top() == chip->screen()->availableGeometry().top());
        QCOMPARE(findNamed<QLabel>(chip->tooltip(), QStringLiteral("tooltipKeyword"))->text(), QStringLiteral("Assault"));
        QVERIFY(findNamed<QLabel>(chip->tooltip(), QStringLiteral("tooltipDescription"))
                    ->text()
                    .endsWith(QStringLiteral("Can shoot after advancing.")));
        // Plain text means the rule text is never read as markup.
        QCOMPARE(findNamed<QLabel>(chip->tooltip(), QStringLiteral("tooltipDescription"))->textFormat(), Qt::PlainText);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(chip, &leave);
        // A Leave event removes the tooltip, so tooltip() returns null.
        QVERIFY(!chip->tooltip());

        // A merged card: no model-count suffix.
        const MergedUnit unit = bed.merged();
        Window merged(new UnitCard(unit, bed.host), 600);
        // The merged card drops the model-count suffix. The Captain's ability gains "(Captain)",
        // which names where it comes from.
        QCOMPARE(rowLabels(findNamed<QWidget>(merged.card, QStringLiteral("profileTable:Unit Profiles"))),
                 QStringList({"Intercessor", "Captain"}));
        QCOMPARE(rowLabels(findNamed<QWidget>(merged.card, QStringLiteral("profileTable:Other Profiles"))),
                 QStringList({"Oath of Moment", "Rites of Battle (Captain)"}));
    }

    void useControls() {
        Bed bed;
        bed.host.expanded = {QStringLiteral("squad")};
        const MergedUnit unit = bed.merged();
        // In the weapon table, row 1 is the Hunter-killer missile (row 0 is the Bolt rifle). In
        // the Other Profiles table, row 1 is Rites of Battle.
        const auto weaponRow = [&](QWidget* card) {
            QWidget* table = findNamed<QWidget>(card, QStringLiteral("profileTable:Weapon Profiles"));
            return findNamed<QWidget>(table, QStringLiteral("profileRow:1"));
        };
        const auto abilityRow = [&](QWidget* card) {
            QWidget* table = findNamed<QWidget>(card, QStringLiteral("profileTable:Other Profiles"));
            return findNamed<QWidget>(table, QStringLiteral("profileRow:1"));
        };
        {
            Window w(new UnitCard(unit, bed.host), 600);
            QWidget* row = weaponRow(w.card);
            // At zero uses there is only the mark control; giving back appears only after a use.
            QVERIFY(!row->findChild<QToolButton*>(QStringLiteral("giveBackButton")));
            QVERIFY(clickNamed(row, QStringLiteral("markUseButton")));
            QWidget* ability = abilityRow(w.card);
            QCOMPARE(findNamed<QLabel>(ability, QStringLiteral("nameLabel"))->text(),
                     QStringLiteral("Rites of Battle (Captain)"));
            QVERIFY(clickNamed(ability, QStringLiteral("markUseButton")));
        }
        // The first weapon key is the Hunter-killer's: it starts with the unit id "squad" and ends
        // with the profile id "hk".
        const QString hunter = bed.host.tracking.weaponCounts().keys().value(0);
        QVERIFY(hunter.startsWith(QStringLiteral("squad::")));
        QVERIFY(hunter.endsWith(QStringLiteral("::hk")));
        QCOMPARE(bed.host.calls.value(0), QStringLiteral("add weapons ") + hunter + QStringLiteral(" 1"));
        // calls[2] is the ability's add, which follows the weapon's add and its overlay.
        QVERIFY(bed.host.calls.value(2).startsWith(QStringLiteral("add abilities squad::")));
        {
            // At the cap: the mark and a single give-back control.
            Window w(new UnitCard(unit, bed.host), 600);
            QWidget* row = weaponRow(w.card);
            QCOMPARE(findNamed<QLabel>(row, QStringLiteral("nameLabel"))->text(),
                     QStringLiteral("Hunter-killer missile (used)"));
            QVERIFY(!row->findChild<QToolButton*>(QStringLiteral("markUseButton")));
            QVERIFY(clickNamed(row, QStringLiteral("giveBackButton")));
            // Giving back records "take weapons <id>" and then "overlay", in that order.
            QCOMPARE(bed.host.calls.last(), QStringLiteral("overlay"));
            QCOMPARE(bed.host.calls.value(bed.host.calls.size() - 2), QStringLiteral("take weapons ") + hunter);
            // Once the Hunter-killer is given back, the ability's "(used)" line is first.
            QCOMPARE(lineTexts(w.card).value(0), QStringLiteral("• Rites of Battle (Captain) (used)"));
        }
        // Giving back the only use removes the key entirely rather than leaving it at zero.
        QVERIFY(!bed.host.tracking.weaponCounts().contains(hunter));
    }

    void controlsBetweenZeroAndTheCap() {
        Bed bed;
        // Three Gunners share a One Shot missile. With one use recorded before the card is built,
        // the row sits between zero and the cap.
        const auto unit = selectionTree(QStringLiteral("S Devastators|unit|1|dev\n  S Gunners|model|3\n"
                                                       "    P ml|Missile|Ranged Weapons|Range=48\";Keywords=One Shot\n"));
        const Selection& gunners = *unit->selections()[0];
        const QString id = UseRules::useId(QStringLiteral("dev"), gunners, *gunners.profiles->at(0));
        bed.host.tracking.increment(Kind::Weapons, id, 3);
        bed.host.expanded = {QStringLiteral("dev")};
        Window w(new UnitCard(*unit, bed.host), 600);
        QWidget* row = findNamed<QWidget>(w.card, QStringLiteral("profileRow:0"));
        // The label shows x3 for three holders and "(1 used)" for the one recorded use.
        QCOMPARE(findNamed<QLabel>(row, QStringLiteral("nameLabel"))->text(), QStringLiteral("Missile (x3) (1 used)"));
        auto* minus = findNamed<QToolButton>(row, QStringLiteral("markUseButton"));
        auto* plus = findNamed<QToolButton>(row, QStringLiteral("giveBackButton"));
        // The mark control (minus) sits left of the give-back control (plus).
        QVERIFY(minus->mapTo(row, QPoint(0, 0)).x() < plus->mapTo(row, QPoint(0, 0)).x());
        QVERIFY(clickWidget(minus));
        QVERIFY(clickWidget(plus));
        // The add carries 3, the Gunners' count, and each change is followed by an overlay.
        QCOMPARE(bed.host.calls, QStringList({"add weapons " + id + " 3", "overlay", "take weapons " + id, "overlay"}));
        // One use added and one given back leave the count at 1.
        QCOMPARE(lineTexts(w.card), QStringList({"• 3x Gunners (1 used)"}));
    }

    // The use controls grow and shrink with the text around them, when the
    // card is made at a text size and when the size changes while it shows.
    void useControlsFollowTheTextSize_data() {
        QTest::addColumn<double>("multiplier");
        QTest::newRow("80 %") << 0.8;
        QTest::newRow("100 %") << 1.0;
        QTest::newRow("165 %") << 1.65;
    }
    void useControlsFollowTheTextSize() {
        QFETCH(double, multiplier);
        Bed bed;
        bed.host.expanded = {QStringLiteral("squad")};
        const auto controlAndName = [](QWidget* card) {
            QWidget* table = findNamed<QWidget>(card, QStringLiteral("profileTable:Weapon Profiles"));
            QWidget* row = findNamed<QWidget>(table, QStringLiteral("profileRow:1"));
            return std::make_pair(findNamed<QToolButton>(row, QStringLiteral("markUseButton")),
                                  findNamed<QLabel>(row, QStringLiteral("nameLabel")));
        };
        const auto expectSize = [](QToolButton* control, QLabel* name, double m) {
            // The side is 18 px scaled by the multiplier and rounded: 0.8 gives 14, 1.0 gives 18
            // and 1.65 gives 29.7, so 30.
            const int side = int(std::lround(18 * m));
            QCOMPARE(control->iconSize(), QSize(side, side));
            // Drawn at that size (or a multiple, for the screen's pixel
            // ratio), not a small picture scaled up.
            const QSize drawn = control->icon().availableSizes().value(0);
            // A drawn width that is a multiple of the side covers high pixel ratios; for example,
            // a side of 30 at ratio 2 is drawn at 60.
            QVERIFY2(drawn.width() >= side && drawn.width() % side == 0,
                     qPrintable(QString::number(drawn.width())));
            QVERIFY(control->height() >= control->iconSize().height());
            // As tall against its row's name as at the base size (18 to 14).
            QVERIFY(std::abs(double(control->iconSize().height()) / name->font().pixelSize() - 18.0 / 14.0) <
                    0.1);
        };
        // The guard brings back the 1.0 multiplier and the theme even when a check fails, so later
        // tests see the base text size.
        const auto restore = qScopeGuard([] {
            TextStyleHelpers::setFontSizeMultiplier(1.0);
            AppTheme::apply();
        });
        TextStyleHelpers::setFontSizeMultiplier(multiplier);
        AppTheme::apply();
        {
            Window w(new UnitCard(bed.merged(), bed.host), 600);
            // The tall window lets the whole expanded merged card lay out before sizes are read.
            w.window.resize(600, 1400);
            settleWidgets();
            const auto [control, name] = controlAndName(w.card);
            expectSize(control, name, multiplier);
        }
        // Changed while the card shows.
        TextStyleHelpers::setFontSizeMultiplier(1.0);
        AppTheme::apply();
        Window w(new UnitCard(bed.merged(), bed.host), 600);
        w.window.resize(600, 1400);
        TextStyleHelpers::setFontSizeMultiplier(multiplier);
        AppTheme::apply();
        settleWidgets();
        const auto [control, name] = controlAndName(w.card);
        expectSize(control, name, multiplier);
    }

    // The header's icons (rules reference, calculator, killed) grow and
    // shrink with the unit's name beside them: drawn at the size shown, when
    // the card is made at a text size and when the size changes while it shows.
    void headerIconsFollowTheTextSize_data() { addTextSizeRows(); }
    void headerIconsFollowTheTextSize() {
        QFETCH(double, multiplier);
        Bed bed;
        const auto expectSize = [multiplier](QWidget* card) {
            // The header icons start from 20 px rather than the 18 px the use controls start from.
            const int side = scaledBy(20, multiplier);
            for (const char* name : {"referenceButton", "calculatorButton", "killedButton"}) {
                auto* icon = findNamed<QToolButton>(card, QString::fromLatin1(name));
                QVERIFY2(icon->iconSize() == QSize(side, side),
                         qPrintable(QStringLiteral("%1: %2 px, not %3")
                                        .arg(QLatin1String(name))
                                        .arg(icon->iconSize().height())
                                        .arg(side)));
                const QSize drawn = icon->icon().availableSizes().value(0);
                QVERIFY2(drawn.width() >= side && drawn.width() % side == 0, name);
                QVERIFY(icon->height() >= side);
            }
        };
        {
            // In this block the card is made while the size object is alive. In the block below,
            // the size object is made after the card exists.
            TextSize size(multiplier);
            Window w(new UnitCard(bed.merged(), bed.host), 600);
            expectSize(w.card);
        }
        Window w(new UnitCard(bed.merged(), bed.host), 600);
        TextSize size(multiplier);
        settleWidgets();
        expectSize(w.card);
    }

    void aProfileWithoutHolderChangesNothing() {
        Bed bed;
        // This profile belongs to no selection among the scouts, so no holder can be found for it.
        auto foreign = std::make_shared<Profile>();
        foreign->id = QStringLiteral("x");
        foreign->name = QStringLiteral("Stray missile");
        foreign->typeName = QStringLiteral("Ranged Weapons");
        foreign->characteristics.append(std::make_shared<Characteristic>(
            Characteristic{QStringLiteral("Keywords"), {}, QStringLiteral("One Shot"), false}));
        const GroupedProfiles grouped = getAllProfilesGrouped(bed.scouts());
        const auto model = UnitCardView::buildProfileTable(UnitCardView::kWeaponProfiles, {foreign}, bed.scouts(),
                                                           grouped, bed.host.tracking);
        QVERIFY(model);
        ProfileTable table(*model, bed.scouts(), bed.host);
        table.show();
        // The click on its mark control records no call and no use.
        QVERIFY(clickNamed(&table, QStringLiteral("markUseButton")));
        QVERIFY(bed.host.calls.isEmpty());
        QVERIFY(bed.host.tracking.weaponCounts().isEmpty());
    }

    void detachmentCards() {
        Bed bed;
        // Selection 4, the empty detachment, has no rules, so build returns no widget.
        QWidget* none = UnitCard::build(*bed.force->selections()[4], bed.host);
        QVERIFY(!none);
        QWidget* made = UnitCard::build(*bed.force->selections()[3], bed.host);
        QVERIFY(made);
        Window w(made, 500);
        auto* card = qobject_cast<DetachmentCard*>(made);
        QVERIFY(card);
        QVERIFY(!card->tile()->isExpanded());
        QTest::mouseClick(card->tile()->header(), Qt::LeftButton);
        settleWidgets();
        QCOMPARE(findNamed<QLabel>(card, QStringLiteral("ruleName"))->text(), QStringLiteral("Combat Doctrines"));
        // Expanding a detachment card is not reported to the host.
        QVERIFY(bed.host.calls.isEmpty()); // not recorded in the expanded units
        // For a unit selection, build returns a UnitCard.
        QVERIFY(qobject_cast<UnitCard*>(UnitCard::build(bed.squad(), bed.host, &w.window)));
    }

    void badInputShowsThePlaceholderOrNothing() {
        Bed bed;
        // Empty names, types and characteristics, a count of 0, and a Leader attached to an empty
        // id.
        const auto force = forceOf(QStringLiteral("S ||0|\n  P p|||\n  P q||Unit|\n  P r||Ranged Weapons|Keywords=\n"
                                                  "S Leader|||l\n  A \n"));
        force->selections()[0]->id.clear();
        // With the id cleared and an empty string in the expanded set, the first card is built
        // open.
        bed.host.expanded = {QString()};
        const QString before = ArmyListParser::generateXml(*bed.roster);
        // The check is that these build without changing the roster and still show a Unit Profiles
        // table; the 300 px width also gives the Leader the stacked header.
        Window w(new UnitCard(*force->selections()[0], bed.host), 500);
        Window v(new UnitCard(*force->selections()[1], bed.host), 300);
        QVERIFY(w.card->findChild<QWidget*>(QStringLiteral("profileTable:Unit Profiles")));
        QCOMPARE(ArmyListParser::generateXml(*bed.roster), before);
    }

    // The real data: a Captain attached to an Intercessor Squad, drawn as the
    // roster view draws it, in two widths and two themes.
    void realDataScreenshots() {
        const QString source = sharedDataDir() + QStringLiteral("/wh40k-10e");
        // Without the shared data the test is skipped, not failed.
        if (sharedDataDir().isEmpty() || !QDir(source).exists())
            QSKIP("The real game data is not available");
        RosterLibraryFixture f;
        QVERIFY(f.loadRealSpaceMarines(source));
        AppController& c = *f.controller;
        RecordingConsole quiet;
        // Entries are populated before the search below, because the loop reads
        // selectionEntriesFromLinks from the rules index.
        c.populateSharedSelectionEntries();
        auto force = std::make_shared<Force>(QStringLiteral("bb9d-299a-ed60-2d8a"), QStringLiteral("Army Roster"),
                                             c.currentCatalogue()->id, c.currentCatalogue()->name, QStringLiteral("1"));
        auto roster = std::make_shared<ArmyList>(QStringLiteral("cards-real"), QStringLiteral("Gladius"),
                                                 c.currentGameSystem()->id, QList<std::shared_ptr<Force>>{force});
        roster->gameSystemName = QStringLiteral("wh40k-10e_main");
        roster->catalogue = c.currentCatalogue()->name;
        c.setCurrentArmyList(roster);
        // Each name adds the first entry that matches it. A name with no match is skipped
        // silently, hence the size check of at least 2 below.
        for (const QString& name : {QStringLiteral("Intercessor Squad"), QStringLiteral("Captain"),
                                    QStringLiteral("Repulsor")}) {
            for (const auto& candidate : c.rulesContext().index.selectionEntriesFromLinks) {
                if (candidate->name == name) {
                    awaitTask(c.addSelectionFromEntry(force, c.rulesEngine().resolveProfiles(candidate)));
                    break;
                }
            }
        }
        c.updateArmyList(roster, {.isReload = true});
        QVERIFY(force->selections().size() >= 2);
        // Attaching the Captain (index 1) to the squad (index 0) by id produces the single merged
        // unit checked below.
        force->selections()[1]->attached = force->selections()[0]->id;
        const QString before = ArmyListParser::generateXml(*roster);

        RecordingUnitCardHost host;
        host.roster = roster.get();
        // Leaving out the counters keeps them off the screenshots.
        host.noCounters = true;
        const QList<MergedUnit> merged = MergedUnits::findAttachedUnits(*force);
        QCOMPARE(merged.size(), 1);
        QCOMPARE(merged[0].name, QStringLiteral("Intercessor Squad + Captain"));
        // Every selection is marked expanded, so each card shows its body.
        for (const auto& selection : force->selections())
            host.expanded.insert(selection->id);
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(folder));
        for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("cream")}) {
            if (theme == QLatin1String("cream"))
                AppColors::setCreamTheme();
            AppTheme::apply();
            for (const int width : {560, 340}) {
                QScrollArea area;
                auto* content = new QWidget;
                content->setProperty("backgroundColor", QStringLiteral("primaryBackground"));
                auto* layout = new QVBoxLayout(content);
                // The merged card comes first and already covers indices 0 and 1, so the loop
                // starts at 2. A selection for which build returns null is left out.
                layout->addWidget(UnitCard::build(merged[0], host, content));
                for (qsizetype i = 2; i < qsizetype(force->selections().size()); ++i)
                    if (QWidget* card = UnitCard::build(*force->selections()[size_t(i)], host, content))
                        layout->addWidget(card);
                layout->addStretch(1);
                area.setWidget(content);
                area.setWidgetResizable(true);
                area.resize(width, 900);
                area.show();
                settleWidgets();
                // Sizing the content to its hint, and fixing that as its minimum, grabs the whole
                // list rather than only the viewport. The area's height is capped at 3200.
                content->resize(width, content->sizeHint().height());
                content->setMinimumHeight(content->sizeHint().height());
                area.resize(width, std::min(content->sizeHint().height() + 4, 3200));
                settleWidgets();
                const QImage image = content->grab().toImage();
                QVERIFY(!image.isNull());
                QVERIFY(image.save(folder + QStringLiteral("/unit_cards_%1_%2.png").arg(theme).arg(width)));
            }
        }
        // The dark theme is put back so that later tests start from it.
        AppColors::setDarkTheme();
        AppTheme::apply();
        // The XML is compared again to show that drawing the cards left the roster unchanged.
        QCOMPARE(ArmyListParser::generateXml(*roster), before);
    }
};

// QTEST_MAIN makes the application object and runs init, each test slot and cleanup in turn.
QTEST_MAIN(TestUnitCards)
#include "tst_unit_cards.moc"
