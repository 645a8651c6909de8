// The rules-reference screens offscreen, over a rules-data cache written
// from tests/fixtures/rules_data/reference_document.json: the chain from the
// faction list to a unit, the empty states, failures with Retry, a screen
// closed while its load waits, the stratagem cards' order, colours and
// lines, the expansion of the cards, the display cleaning, markup shown as
// text, and screenshots in two themes.

#include "contrast_check.h"
#include "click_at.h"
#include "platform/route_stack.h"
#include "route_table.h"
#include "screens/reference_detachment_detail_screen.h"
#include "screens/reference_faction_detail_screen.h"
#include "screens/reference_faction_list_screen.h"
#include "services/route_arguments.h"
#include "services/stratagem_service.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/text_style_helpers.h"
#include "view_models/reference_views.h"
#include "widgets/expansion_tile.h"
#include "widgets/reference_rules_widgets.h"

#include "screen_test_bed.h"
#include "test_support.h"
#include "widget_driver.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest>

namespace {

// Reads a file from the rules_data fixtures. A missing fixture stops the binary, because every
// screen test depends on it.
QByteArray fixtureBytes(const QString& name) {
    QFile file(fixturesDir() + QStringLiteral("/rules_data/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// Fails its first `failures` calls of each screen query with "boom", then
// answers as the plain service does.
class FailingStratagems final : public StratagemService {
public:
    // The failure counter is shared by all three queries. FailingStratagems(1) fails only the very
    // first query made, whichever it is, and every later call goes through to the plain service.
    explicit FailingStratagems(int failures) : m_failures(failures) {}
    QCoro::Task<QStringList> getAllFactions() override {
        co_await maybeFail();
        co_return co_await StratagemService::getAllFactions();
    }
    QCoro::Task<QList<ArmyRule>> getArmyRulesByFaction(QString faction) override {
        co_await maybeFail();
        co_return co_await StratagemService::getArmyRulesByFaction(faction);
    }
    QCoro::Task<QList<DetachmentRule>> getDetachmentRules(QString detachment) override {
        co_await maybeFail();
        co_return co_await StratagemService::getDetachmentRules(detachment);
    }

private:
    QCoro::Task<> maybeFail() {
        // Post-decrement: a counter of 1 compares 1 > 0 and throws, leaving 0; the next call
        // compares 0 > 0 and passes. The exception is stored in this task and surfaces at the
        // co_await in the overriding query.
        if (m_failures-- > 0)
            throw AppException(QStringLiteral("boom"));
        co_return;
    }
    int m_failures;
};

// Waits one virtual second before each screen query.
class SlowStratagems final : public StratagemService {
public:
    // The sleep counts on the test's virtual clock, so the query stays pending until
    // closingWhileTheLoadWaits advances time past it.
    QCoro::Task<QStringList> getAllFactions() override {
        co_await sleepFor(Milliseconds(1000));
        co_return co_await StratagemService::getAllFactions();
    }
    QCoro::Task<QList<ArmyRule>> getArmyRulesByFaction(QString faction) override {
        co_await sleepFor(Milliseconds(1000));
        co_return co_await StratagemService::getArmyRulesByFaction(faction);
    }
    QCoro::Task<QList<DetachmentRule>> getDetachmentRules(QString detachment) override {
        co_await sleepFor(Milliseconds(1000));
        co_return co_await StratagemService::getDetachmentRules(detachment);
    }
};

// Collects the object names that start with the prefix, in the order findChildren returns them.
// isVisibleTo(root) judges visibility relative to root, so a hidden ancestor below root excludes a
// widget.
QStringList visibleNames(QWidget* root, const QString& prefix) {
    QStringList names;
    for (QWidget* widget : root->findChildren<QWidget*>())
        if (widget->objectName().startsWith(prefix) && widget->isVisibleTo(root))
            names << widget->objectName();
    return names;
}

// The top-level cards of a screen's content column, in order.
QStringList contentCards(QWidget* screen) {
    QStringList names;
    auto* scroll = screen->findChild<QScrollArea*>(QStringLiteral("referenceContent"));
    if (!scroll || !scroll->widget())
        return names;
    QLayout* column = scroll->widget()->layout();
    // Only layout items that hold widgets count, so the column's stretch and spacers are skipped.
    // This is why an empty body gives an empty list.
    for (int i = 0; i < column->count(); ++i)
        if (QWidget* widget = column->itemAt(i)->widget())
            names << widget->objectName();
    return names;
}

// The effect text is "Effect of " followed by the name, which stratagemLinesAndBadge looks for.
// The CP cost defaults to 1.
Stratagem stratagem(const QString& id, const QString& name, const QString& key, int cp = 1) {
    Stratagem s;
    s.id = id;
    s.name = name;
    s.key = key;
    s.cpCost = cp;
    s.effectRules = QStringLiteral("Effect of ") + name;
    return s;
}

} // namespace

// data, stack and log come from the privately inherited ScreenTestBed, which init starts and
// cleanup ends around each test.
class TestReferenceScreens : public QObject, private ScreenTestBed {
    Q_OBJECT
private:
    // Writes the bytes as the rules-data cache at ordovexdata/processed_data.json in the test data
    // directory, creating the folder first.
    void writeCache(const QByteArray& bytes) {
        QDir().mkpath(data->filePath(QStringLiteral("ordovexdata")));
        writeTextFile(data->filePath(QStringLiteral("ordovexdata/processed_data.json")), bytes);
    }

    // Spins until the screen stops loading, with 5000 as the limit given to spinUntil. The result
    // is whatever spinUntil reports.
    template <typename Screen> static bool loaded(Screen* screen) {
        return spinUntil([screen] { return !screen->isLoading(); }, 5000);
    }

    // The page of the route on top of the stack, shown.
    QWidget* openTop() {
        // Builds the page for the route on top of the stack. The caller owns the returned widget,
        // which is why the tests hold it in a unique_ptr or delete it.
        QWidget* page = RouteTable::build(*stack->top());
        page->resize(900, 1200);
        page->show();
        return page;
    }

private slots:
    // Loaded documents are forgotten before the cache is written, so each test's screens read this
    // test's file rather than one kept from an earlier test.
    void init() {
        StratagemService::forgetLoadedDocuments();
        startBed(WithDataDir | WithLog | WithRoutes);
        writeCache(fixtureBytes(QStringLiteral("reference_document.json")));
        AppColors::setDarkTheme();
        TextStyleHelpers::setFontSizeMultiplier(1.0);
    }
    // The default service factory is restored before the bed ends, so a failing or slow service
    // set by one test cannot reach the next.
    void cleanup() {
        ReferenceScreen::setServiceFactory({});
        endBed();
        StratagemService::forgetLoadedDocuments();
    }

    // ---- The chain from the faction list to a unit

    void theChain() {
        // "/" sits under "/reference" so the home button later has a route to return to.
        stack->push(QStringLiteral("/"));
        stack->push(QStringLiteral("/reference"));
        std::unique_ptr<QWidget> list(openTop());
        auto* factions = qobject_cast<ReferenceFactionListScreen*>(list.get());
        QVERIFY(factions);
        QVERIFY(loaded(factions));
        // "genestealer Cults" comes last because its lowercase g sorts after the capitalised
        // names, as a case-sensitive order gives.
        QCOMPARE(factions->factions(), (QStringList{"Chaos Space Marines", "Dark Angels", "Orks", "Space Marines",
                                                    "Tyranids", "genestealer Cults"}));
        QCOMPARE(visibleNames(list.get(), QStringLiteral("factionRow:")),
                 (QStringList{"factionRow:Chaos Space Marines", "factionRow:Dark Angels", "factionRow:Orks",
                              "factionRow:Space Marines", "factionRow:Tyranids", "factionRow:genestealer Cults"}));

        QVERIFY(clickNamed(list.get(), QStringLiteral("factionRow:Space Marines")));
        QCOMPARE(stack->currentRoute(), QStringLiteral("/reference-faction"));
        QCOMPARE(stack->currentArguments().toString(), QStringLiteral("Space Marines"));

        std::unique_ptr<QWidget> factionPage(openTop());
        auto* faction = qobject_cast<ReferenceFactionDetailScreen*>(factionPage.get());
        QVERIFY(faction);
        QVERIFY(loaded(faction));
        QCOMPARE(faction->findChild<QLabel*>(QStringLiteral("appBarTitle"))->text(), QStringLiteral("Space Marines"));
        // Army rules first, then detachments and units.
        QCOMPARE(contentCards(faction), (QStringList{"armyRulesWidget", "card:detachments_section", "card:units_section"}));
        // The fixture has two detachments named Firestorm Assault Force, and both rows are kept.
        QCOMPARE(visibleNames(faction, QStringLiteral("detachmentRow:")),
                 (QStringList{"detachmentRow:Anvil Siege Force", "detachmentRow:Firestorm Assault Force",
                              "detachmentRow:Firestorm Assault Force", "detachmentRow:Gladius Task Force"}));
        QCOMPARE(visibleNames(faction, QStringLiteral("unitRow:")),
                 (QStringList{"unitRow:ds-acap", "unitRow:ds-captain", "unitRow:ds-int", "unitRow:ds-scout",
                              "unitRow:ds-tac"}));

        QVERIFY(clickNamed(faction, QStringLiteral("detachmentRow:Gladius Task Force")));
        QCOMPARE(stack->currentRoute(), QStringLiteral("/reference-detachment"));
        QCOMPARE(stack->currentArguments().toString(), QStringLiteral("Gladius Task Force"));
        {
            std::unique_ptr<QWidget> detachmentPage(openTop());
            auto* detachment = qobject_cast<ReferenceDetachmentDetailScreen*>(detachmentPage.get());
            QVERIFY(detachment);
            QVERIFY(loaded(detachment));
            QCOMPARE(contentCards(detachment), (QStringList{"detachmentRulesWidget", "card:enhancements_section",
                                                            "stratagemsWidget"}));
            QCOMPARE(detachment->stratagems().size(), 2);
            QCOMPARE(detachment->enhancements().size(), 5);
        }
        // Popping returns the stack to the faction route, so the unit click below pushes from
        // there.
        stack->pop();

        QVERIFY(clickNamed(faction, QStringLiteral("unitRow:ds-captain")));
        QCOMPARE(stack->currentRoute(), QStringLiteral("/reference-unit"));
        // The unit route carries the unit itself as a UnitPtr rather than a name.
        const UnitPtr unit = stack->currentArguments().value<UnitPtr>();
        QVERIFY(unit);
        QCOMPARE(unit->id, QStringLiteral("ds-captain"));
        QCOMPARE(unit->name, QStringLiteral("Captain"));

        QVERIFY(clickNamed(faction, QStringLiteral("homeButton")));
        QCOMPARE(stack->currentRoute(), QStringLiteral("/"));
    }

    // A click on a row's text (not only on its margin) opens what the row
    // names, as a player's tap does.
    void clickingARowsTextOpensIt_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("opens");
        QTest::newRow("faction") << "/reference"
                                 << ""
                                 << "factionRow:Orks"
                                 << "/reference-faction";
        QTest::newRow("detachment") << "/reference-faction"
                                    << "Space Marines"
                                    << "detachmentRow:Gladius Task Force"
                                    << "/reference-detachment";
        QTest::newRow("unit") << "/reference-faction"
                              << "Space Marines"
                              << "unitRow:ds-captain"
                              << "/reference-unit";
    }
    // Clicks the first visible label inside the row that has more than one character, skipping
    // empty or one-character labels. The route on top must then be the one the row opens.
    void clickingARowsTextOpensIt() {
        QFETCH(QString, route);
        QFETCH(QString, argument);
        QFETCH(QString, row);
        QFETCH(QString, opens);
        // "/" goes under the tested route. An empty argument means the route is pushed with no
        // argument at all.
        stack->push(QStringLiteral("/"));
        if (argument.isEmpty())
            stack->push(route);
        else
            stack->push(route, argument);
        std::unique_ptr<QWidget> page(openTop());
        QVERIFY(loaded(qobject_cast<ReferenceScreen*>(page.get())));
        QWidget* tapped = findNamed(page.get(), row);
        QVERIFY(tapped);
        QLabel* text = nullptr;
        for (QLabel* label : tapped->findChildren<QLabel*>())
            if (!text && label->isVisible() && label->text().size() > 1)
                text = label;
        QVERIFY(text);
        QVERIFY(clickOn(text));
        QCOMPARE(stack->currentRoute(), opens);
    }

    // Back must pop the faction route and leave "/reference" on top.
    void backGoesToThePreviousRoute() {
        stack->push(QStringLiteral("/reference"));
        stack->push(QStringLiteral("/reference-faction"), QStringLiteral("Orks"));
        std::unique_ptr<QWidget> page(openTop());
        QVERIFY(loaded(qobject_cast<ReferenceScreen*>(page.get())));
        QVERIFY(clickNamed(page.get(), QStringLiteral("backButton")));
        QCOMPARE(stack->currentRoute(), QStringLiteral("/reference"));
    }

    // ---- Empty states

    void withoutACacheFile() {
        // With no cache file the screens show their empty states and no error message: a missing
        // file is treated as no data, not as a failure.
        QFile::remove(data->filePath(QStringLiteral("ordovexdata/processed_data.json")));
        ReferenceFactionListScreen list;
        list.show();
        QVERIFY(loaded(&list));
        QCOMPARE(findNamed<QLabel>(&list, QStringLiteral("emptyText"))->text(), QStringLiteral("No factions found"));
        QCOMPARE(list.errorMessage(), QString());

        ReferenceFactionDetailScreen faction(QStringLiteral("Space Marines"));
        faction.show();
        QVERIFY(loaded(&faction));
        // With no army rules, the army rules widget is not built at all, so only the two section
        // cards remain.
        QVERIFY(!faction.findChild<ArmyRulesWidget*>());
        QCOMPARE(contentCards(&faction), (QStringList{"card:detachments_section", "card:units_section"}));
        QCOMPARE(findNamed<QLabel>(&faction, QStringLiteral("noDetachments"))->text(),
                 QStringLiteral("No detachments found"));
        QCOMPARE(findNamed<QLabel>(&faction, QStringLiteral("noUnits"))->text(), QStringLiteral("No units found"));
    }

    // An int where a detachment name is expected, and a map where a faction name is expected, each
    // leave the name empty. The detachment screen logs the mismatch and shows no cards; the
    // faction screen still builds its empty units label.
    void wrongArgumentKindsOpenWithAnEmptyName() {
        stack->push(QStringLiteral("/reference-detachment"), QVariant(42));
        std::unique_ptr<QWidget> page(openTop());
        auto* detachment = qobject_cast<ReferenceDetachmentDetailScreen*>(page.get());
        QVERIFY(detachment);
        QCOMPARE(detachment->detachment(), QString());
        QVERIFY(loaded(detachment));
        QVERIFY(contentCards(detachment).isEmpty());
        QVERIFY(log->mentions(QStringLiteral("ReferenceDetachmentDetailScreen: Expected a detachment name")));

        stack->push(QStringLiteral("/reference-faction"), QVariantMap{{QStringLiteral("x"), 1}});
        std::unique_ptr<QWidget> factionPage(openTop());
        auto* faction = qobject_cast<ReferenceFactionDetailScreen*>(factionPage.get());
        QVERIFY(faction);
        QVERIFY(loaded(faction));
        QCOMPARE(faction->faction(), QString());
        QVERIFY(faction->findChild<QLabel*>(QStringLiteral("noUnits")));
    }

    // A detachment absent from the data gives a body with only the stretch, no error, and no
    // visible label other than the app bar title or unnamed ones.
    void anEmptyDetachmentShowsAnEmptyBody() {
        ReferenceDetachmentDetailScreen screen(QStringLiteral("Empty Detachment"));
        screen.show();
        QVERIFY(loaded(&screen));
        QVERIFY(contentCards(&screen).isEmpty()); // the stretch only
        QVERIFY(visibleNames(&screen, QStringLiteral("card:")).isEmpty());
        QCOMPARE(screen.errorMessage(), QString());
        for (QLabel* label : screen.findChildren<QLabel*>())
            QVERIFY2(!label->isVisibleTo(&screen) || label->objectName() == QLatin1String("appBarTitle") ||
                         label->objectName().isEmpty(),
                     qPrintable(label->objectName()));
    }

    // The first screen shows the enhancements card for the fixture as written. The second reads a
    // cache with the "enhancement" key removed and must place the stratagems card directly after
    // the rules card.
    void rulesAndStratagemsWithoutEnhancements() {
        // With the enhancements table gone, the rules card is followed
        // directly by the stratagems card.
        ReferenceDetachmentDetailScreen screen(QStringLiteral("Gladius Task Force"));
        screen.show();
        QVERIFY(loaded(&screen));
        QCOMPARE(contentCards(&screen), (QStringList{"detachmentRulesWidget", "card:enhancements_section",
                                                     "stratagemsWidget"}));
        QFile::remove(data->filePath(QStringLiteral("ordovexdata/processed_data.json")));
        // OrderedJson keeps the document's key order, so only the erased key differs from the
        // fixture.
        OrderedJson document = OrderedJson::parse(fixtureBytes(QStringLiteral("reference_document.json")).toStdString());
        document.erase("enhancement");
        writeCache(QByteArray::fromStdString(document.dump()));
        // The documents must be forgotten again; otherwise the next screen would reuse the
        // document already loaded and still show enhancements.
        StratagemService::forgetLoadedDocuments();
        ReferenceDetachmentDetailScreen without(QStringLiteral("Gladius Task Force"));
        without.show();
        QVERIFY(loaded(&without));
        QCOMPARE(contentCards(&without), (QStringList{"detachmentRulesWidget", "stratagemsWidget"}));
    }

    // ---- Failures and Retry

    void failuresShowTheErrorAndRetry_data() {
        // Each screen prefixes its own text to the exception's message, which appears as
        // "Exception: boom".
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("message");
        QTest::newRow("factions") << "/reference" << "Failed to load factions: Exception: boom";
        QTest::newRow("faction") << "/reference-faction" << "Failed to load faction data: Exception: boom";
        QTest::newRow("detachment") << "/reference-detachment" << "Failed to load detachment data: Exception: boom";
    }
    void failuresShowTheErrorAndRetry() {
        QFETCH(QString, route);
        QFETCH(QString, message);
        // With one failure allowed, the screen's first query fails and the query made by Retry
        // succeeds.
        ReferenceScreen::setServiceFactory([] { return std::make_unique<FailingStratagems>(1); });
        // The factions route takes no argument; the faction and detachment routes each get a name
        // present in the fixture.
        const QVariant argument = route == QLatin1String("/reference")         ? QVariant()
                                  : route == QLatin1String("/reference-faction") ? QVariant(QStringLiteral("Space Marines"))
                                                                               : QVariant(QStringLiteral("Gladius Task Force"));
        stack->push(route, argument);
        std::unique_ptr<QWidget> page(openTop());
        auto* screen = qobject_cast<ReferenceScreen*>(page.get());
        QVERIFY(loaded(screen));
        QCOMPARE(screen->errorMessage(), message);
        auto* error = findNamed<QLabel>(screen, QStringLiteral("errorText"));
        QCOMPARE(error->text(), message);
        QVERIFY(error->isVisible());
        // The error label is drawn in the theme's error colour.
        QCOMPARE(error->palette().color(QPalette::WindowText), AppColors::errorText());
        // Retry reloads the screen: the error is cleared, the content cards appear, and the error
        // label is hidden.
        QVERIFY(clickNamed(screen, QStringLiteral("retryButton")));
        QVERIFY(loaded(screen));
        QCOMPARE(screen->errorMessage(), QString());
        QVERIFY(!contentCards(screen).isEmpty());
        QVERIFY(!findNamed<QLabel>(screen, QStringLiteral("errorText"))->isVisible());
    }

    void closingWhileTheLoadWaits_data() {
        QTest::addColumn<QString>("route");
        QTest::newRow("factions") << "/reference";
        QTest::newRow("faction") << "/reference-faction";
        QTest::newRow("detachment") << "/reference-detachment";
    }
    // The screen is deleted while its slow query is still sleeping on virtual time. Time is then
    // advanced well past the one-second wait and settled, so the pending load resumes after its
    // screen is gone; that resumption must log nothing at Severe level.
    void closingWhileTheLoadWaits() {
        QFETCH(QString, route);
        VirtualTime time;
        ReferenceScreen::setServiceFactory([] { return std::make_unique<SlowStratagems>(); });
        stack->push(route, route == QLatin1String("/reference") ? QVariant() : QVariant(QStringLiteral("Space Marines")));
        QPointer<QWidget> page(openTop());
        QVERIFY(qobject_cast<ReferenceScreen*>(page.data())->isLoading());
        delete page.data();
        // The QPointer is null after the delete, which shows the page really was destroyed rather
        // than hidden.
        QVERIFY(!page);
        time.advance(Milliseconds(5000));
        time.settle();
        QCoreApplication::processEvents();
        QVERIFY2(log->messages(LoggingService::Level::Severe).isEmpty(),
                 qPrintable(log->messages(LoggingService::Level::Severe).join('\n')));
    }

    // ---- Stratagem cards

    void stratagemOrderAndColours() {
        // The five keys cover either player, your turn with different capitals, the opponent's
        // turn, an empty key and an unknown key.
        const QList<Stratagem> stratagems{stratagem("1", "Other", "other"), stratagem("2", "Empty", ""),
                                          stratagem("3", "Opponent", "opponentsturn"),
                                          stratagem("4", "Yours", "YourTurn"), stratagem("5", "Either", "eitherplayer")};
        StratagemsWidget widget(stratagems, &ReferenceDetachmentDetailScreen::_cleanText);
        widget.show();
        QStringList order;
        QStringList colours;
        for (QFrame* card : widget.findChildren<QFrame*>()) {
            if (!card->objectName().startsWith(QStringLiteral("card:stratagem_")))
                continue;
            order << card->objectName().mid(QStringLiteral("card:stratagem_").size());
            colours << card->property("backgroundColor").toString();
        }
        // Other keys last, by name: "Empty" before "Other".
        QCOMPARE(order, (QStringList{"5", "4", "3", "2", "1"}));
        QCOMPARE(colours, (QStringList{"eitherPlayerStratagem", "yourTurnStratagem", "opponentTurnStratagem",
                                       "listItemBackground", "listItemBackground"}));
        // The owner's list is untouched.
        QCOMPARE(stratagems.first().id, QStringLiteral("1"));
    }

    // Within one turn, names compare without case, so "alpha" precedes "Bravo". The stratagem with
    // no key comes after both.
    void stratagemNamesIgnoreCaseWithinATurn() {
        const QList<Stratagem> sorted = ReferenceViews::sortedStratagems(
            {stratagem("b", "Bravo", "yourturn"), stratagem("a", "alpha", "yourturn"), stratagem("c", "Charlie", "")});
        QCOMPARE(sorted[0].id, QStringLiteral("a"));
        QCOMPARE(sorted[1].id, QStringLiteral("b"));
        QCOMPARE(sorted[2].id, QStringLiteral("c"));
    }

    void stratagemLinesAndBadge() {
        // A stratagem with only an effect gives one line labelled "Effect: " with no gap after it.
        // Its cost is 0, which still shows as a "0 CP" badge.
        Stratagem onlyEffect = stratagem("e", "Only Effect", "yourturn", 0);
        const QList<ReferenceViews::StratagemLine> lines =
            ReferenceViews::stratagemLines(onlyEffect, &ReferenceDetachmentDetailScreen::_cleanText);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].label, QStringLiteral("Effect: "));
        QVERIFY(!lines[0].gapAfter);
        Stratagem all = onlyEffect;
        all.whenRules = QStringLiteral("w");
        all.targetRules = QStringLiteral("t");
        all.restrictionRules = QStringLiteral("r");
        QList<bool> gaps;
        QStringList labels;
        for (const auto& line : ReferenceViews::stratagemLines(all, &ReferenceDetachmentDetailScreen::_cleanText)) {
            labels << line.label;
            gaps << line.gapAfter;
        }
        // With all four texts, the lines run When, Target, Effect, Restrictions, and every line
        // but the last has a gap after it.
        QCOMPARE(labels, (QStringList{"When: ", "Target: ", "Effect: ", "Restrictions: "}));
        QCOMPARE(gaps, (QList<bool>{true, true, true, false}));

        StratagemsWidget widget({onlyEffect}, &ReferenceDetachmentDetailScreen::_cleanText);
        widget.show();
        QCOMPARE(findNamed<QLabel>(&widget, QStringLiteral("badge"))->text(), QStringLiteral("0 CP"));
        auto* tile = findNamed<ExpansionTile>(&widget, QStringLiteral("stratagem_e"));
        // Lines are built only once the tile opens. The single line shows its label in bold,
        // followed by the effect text.
        QTest::mouseClick(tile->header(), Qt::LeftButton);
        const QList<QLabel*> shown = widget.findChildren<QLabel*>(QStringLiteral("stratagemLine"));
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown[0]->text().contains(QStringLiteral("<b>Effect: </b>Effect of Only Effect")));
    }

    // ---- Expansion

    void anInnerCardStaysOpenAcrossItsOuterCard() {
        // The outer army rules card starts open and each inner rule card starts closed. Closing
        // the outer card hides the inner one but keeps its open state, so reopening the outer card
        // shows the inner body again.
        ArmyRulesWidget widget({ArmyRule{QStringLiteral("r1"), QStringLiteral("Rule"), QStringLiteral("Text")}});
        widget.show();
        auto* outer = findNamed<ExpansionTile>(&widget, QStringLiteral("army_rules"));
        auto* inner = findNamed<ExpansionTile>(&widget, QStringLiteral("army_rule_r1"));
        QVERIFY(outer->isExpanded());
        QVERIFY(!inner->isExpanded());
        QTest::mouseClick(inner->header(), Qt::LeftButton);
        QVERIFY(inner->isExpanded());
        QTest::mouseClick(outer->header(), Qt::LeftButton);
        QVERIFY(!outer->isExpanded());
        QVERIFY(!inner->isVisible());
        QTest::mouseClick(outer->header(), Qt::LeftButton);
        QVERIFY(outer->isExpanded());
        QVERIFY(inner->isExpanded());
        QVERIFY(inner->body()->isVisible());
    }

    // Two stratagems with one id share one expansion key, so a click on either tile opens both.
    void twoStratagemsWithOneIdOpenTogether() {
        StratagemsWidget widget({stratagem("same", "One", "yourturn"), stratagem("same", "Two", "yourturn")},
                                &ReferenceDetachmentDetailScreen::_cleanText);
        widget.show();
        const QList<ExpansionTile*> tiles = widget.findChildren<ExpansionTile*>(QStringLiteral("stratagem_same"));
        QCOMPARE(tiles.size(), 2);
        QTest::mouseClick(tiles[0]->header(), Qt::LeftButton);
        QVERIFY(tiles[0]->isExpanded());
        QVERIFY(tiles[1]->isExpanded());
        // The detachment rules' outer card keeps its own key.
        DetachmentRulesWidget rules({DetachmentRule{QStringLiteral("d"), QStringLiteral("R"), QString()}});
        QVERIFY(findNamed<ExpansionTile>(&rules, QStringLiteral("detachment_rules_section"))->isExpanded());
        QVERIFY(findNamed<ExpansionTile>(&rules, QStringLiteral("detachment_rule_d")));
    }

    void enhancementCards() {
        ReferenceDetachmentDetailScreen screen(QStringLiteral("Gladius Task Force"));
        screen.show();
        QVERIFY(loaded(&screen));
        // Badges only with a points value: 15, 5, 20 (and none for "25 pts" and an absent one).
        QStringList badges;
        // Only the badges inside the enhancements card are collected, in findChildren order.
        for (QLabel* badge : screen.findChild<QWidget*>(QStringLiteral("card:enhancements_section"))
                                 ->findChildren<QLabel*>(QStringLiteral("badge")))
            badges << badge->text();
        QCOMPARE(badges, (QStringList{"15 pts", "5 pts", "20 pts"}));
        // "Blank Enhancement" has no description: it opens to nothing.
        auto* blank = findNamed<ExpansionTile>(&screen, QStringLiteral("enhancement_1"));
        QCOMPARE(blank->title(), QStringLiteral("Blank Enhancement"));
        // An enhancement without a description still opens, but its body holds no text box.
        QTest::mouseClick(blank->header(), Qt::LeftButton);
        QVERIFY(blank->isExpanded());
        QVERIFY(!blank->body()->findChild<QFrame*>(QStringLiteral("cardBox")));
        auto* artificer = findNamed<ExpansionTile>(&screen, QStringLiteral("enhancement_0"));
        QTest::mouseClick(artificer->header(), Qt::LeftButton);
        QVERIFY(artificer->body()->findChild<QLabel*>(QStringLiteral("ruleText")));
    }

    // ---- Texts

    void displayCleaning_data() {
        // Each row pairs an input with the text both cleaners must return. "■" becomes a line
        // break and disappears when it stands alone; other non-ASCII characters are dropped. In "x
        // â y" the â acts as a break with its blanks removed, and the surrounding blanks are
        // trimmed.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("square") << QString::fromUtf8("A■B") << "A\nB";
        QTest::newRow("square alone") << QString::fromUtf8("■") << "";
        QTest::newRow("umlaut") << QString::fromUtf8("Rüstung") << "Rstung";
        QTest::newRow("a circumflex") << QString::fromUtf8("x â y") << "x\ny";
        QTest::newRow("only non-ASCII") << QString::fromUtf8("Ωμ™") << "";
        QTest::newRow("trimmed") << "  plain  " << "plain";
    }
    void displayCleaning() {
        QFETCH(QString, text);
        QFETCH(QString, cleaned);
        QCOMPARE(ReferenceViews::cleanDisplayText(text), cleaned);
        // The screen's cleaner must agree with the view-model's cleaner on every row.
        QCOMPARE(ReferenceDetachmentDetailScreen::_cleanText(text), cleaned);
    }

    // Card titles pass through the cleaner: "■" becomes a line break, "™" is dropped, and a name
    // of only non-ASCII characters becomes an empty title.
    void ruleNamesAreCleanedOnTheCards() {
        ArmyRulesWidget widget({ArmyRule{QStringLiteral("r"), QString::fromUtf8("Oath■of Moment™"), QString()},
                                ArmyRule{QStringLiteral("s"), QString::fromUtf8("ΩΩ"), QString()}});
        QCOMPARE(findNamed<ExpansionTile>(&widget, QStringLiteral("army_rule_r"))->title(),
                 QStringLiteral("Oath\nof Moment"));
        QCOMPARE(findNamed<ExpansionTile>(&widget, QStringLiteral("army_rule_s"))->title(), QString());
    }

    // The rule body is rich text: markup from the data is escaped, "**Bold**" becomes <b>Bold</b>,
    // and links do not open externally. The rule's title is plain text and shows the markup
    // characters as they are.
    void markupInSiteTextsIsShownAsText() {
        const QString markup = QStringLiteral("<b>x</b> <img src=file:///etc/passwd>");
        ArmyRulesWidget rules({ArmyRule{QStringLiteral("m"), markup, QStringLiteral("**Bold** ") + markup}});
        rules.show();
        QTest::mouseClick(findNamed<ExpansionTile>(&rules, QStringLiteral("army_rule_m"))->header(), Qt::LeftButton);
        auto* text = findNamed<QLabel>(&rules, QStringLiteral("ruleText"));
        QVERIFY(text->text().contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt; &lt;img src=file:///etc/passwd&gt;")));
        QVERIFY(!text->text().contains(QStringLiteral("<img")));
        QVERIFY(text->text().contains(QStringLiteral("<b>Bold</b>")));
        QVERIFY(!text->openExternalLinks());
        // The rule name is plain text (its non-ASCII-free form).
        auto* title = findNamed<ExpansionTile>(&rules, QStringLiteral("army_rule_m"))
                          ->header()
                          ->findChild<QLabel*>(QStringLiteral("expansionTitle"));
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QCOMPARE(title->text(), markup);

        Stratagem s = stratagem("x", markup, "yourturn");
        // In stratagem lines the markup is escaped as well, but "**" is left as literal text
        // rather than turned into bold.
        s.effectRules = markup + QStringLiteral(" **not bold**");
        StratagemsWidget stratagems({s}, &ReferenceDetachmentDetailScreen::_cleanText);
        stratagems.show();
        QTest::mouseClick(findNamed<ExpansionTile>(&stratagems, QStringLiteral("stratagem_x"))->header(),
                          Qt::LeftButton);
        auto* line = findNamed<QLabel>(&stratagems, QStringLiteral("stratagemLine"));
        QVERIFY(line->text().contains(QStringLiteral("&lt;img src=file:///etc/passwd&gt; **not bold**")));
        QVERIFY(!line->text().contains(QStringLiteral("<img")));
    }

    // ---- Screenshots

    void screenshotsInTwoThemes() {
        // Each of the three screens is grabbed in both themes and saved as a PNG named after the
        // screen and the theme. Each screen lives in its own scope, so it is destroyed before the
        // next one opens.
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(folder));
        QMap<QString, QImage> first;
        for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("cream")}) {
            if (theme == QLatin1String("dark"))
                AppColors::setDarkTheme();
            else
                AppColors::setCreamTheme();
            AppTheme::apply();
            QMap<QString, QImage> shots;
            {
                ReferenceFactionListScreen list;
                list.resize(720, 900);
                list.show();
                QVERIFY(loaded(&list));
                QCoreApplication::processEvents();
                shots.insert(QStringLiteral("reference_factions"), list.grab().toImage());
                VERIFY_READABLE_IN_THEMES(&list, QStringLiteral("reference_factions_") + theme);
            }
            {
                ReferenceFactionDetailScreen faction(QStringLiteral("Space Marines"));
                faction.resize(720, 1100);
                faction.show();
                QVERIFY(loaded(&faction));
                // The Oath army rule is opened so its body appears in the shot.
                QTest::mouseClick(findNamed<ExpansionTile>(&faction, QStringLiteral("army_rule_ar-oath"))->header(),
                                  Qt::LeftButton);
                QCoreApplication::processEvents();
                shots.insert(QStringLiteral("reference_faction"), faction.grab().toImage());
                VERIFY_READABLE_IN_THEMES(&faction, QStringLiteral("reference_faction_") + theme);
            }
            {
                ReferenceDetachmentDetailScreen detachment(QStringLiteral("Firestorm Assault Force"));
                detachment.resize(720, 1500);
                detachment.show();
                QVERIFY(loaded(&detachment));
                // Every stratagem and detachment rule tile is opened, plus enhancement_0, so the
                // shot shows the cards' open bodies.
                for (ExpansionTile* tile : detachment.findChildren<ExpansionTile*>())
                    if (tile->objectName().startsWith(QStringLiteral("stratagem_")) ||
                        tile->objectName().startsWith(QStringLiteral("detachment_rule_")) ||
                        tile->objectName() == QLatin1String("enhancement_0"))
                        QTest::mouseClick(tile->header(), Qt::LeftButton);
                QCoreApplication::processEvents();
                shots.insert(QStringLiteral("reference_detachment"), detachment.grab().toImage());
                VERIFY_READABLE_IN_THEMES(&detachment, QStringLiteral("reference_detachment_") + theme);
            }
            for (auto it = shots.cbegin(); it != shots.cend(); ++it) {
                const QImage& image = it.value();
                QVERIFY(!image.isNull());
                QVERIFY(image.width() > 100 && image.height() > 100);
                QVERIFY(image.save(folder + QLatin1Char('/') + it.key() + QLatin1Char('_') + theme +
                                   QStringLiteral(".png")));
                // The first theme's image is kept for each screen. The second theme's image must
                // differ from it, which shows that switching the theme changed what was drawn.
                if (!first.contains(it.key()))
                    first.insert(it.key(), image);
                else
                    QVERIFY2(first.value(it.key()) != image, qPrintable(it.key()));
            }
        }
        // Restores the dark theme that init sets, so the colour state does not depend on this test
        // having run.
        AppColors::setDarkTheme();
    }
};

QTEST_MAIN(TestReferenceScreens)
#include "tst_reference_screens.moc"
