// The unit detail screen offscreen, over a rules-data cache written from
// tests/fixtures/rules_data/unit_details_document.json: the sections in
// their order, leader chips that open another unit's screen (and back), a
// chip without id that does nothing, an unknown datasheet, loads overtaken
// by another unit or outliving the screen, a failed army-rules query, the
// chips' tooltips, and screenshots in two themes.

#include "contrast_check.h"
#include "platform/app_exception.h"
#include "platform/route_stack.h"
#include "route_table.h"
#include "screens/reference_unit_detail_screen.h"
#include "services/stratagem_service.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/text_style_helpers.h"
#include "view_models/unit_detail_view.h"
#include "widgets/expansion_tile.h"
#include "widgets/unit_detail_widgets.h"

#include "screen_test_bed.h"
#include "test_support.h"
#include "widget_driver.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QtTest>

namespace {

// Reads the whole fixture on each call; qFatal stops the test binary at once when the file cannot
// be opened, since no test here can run without it.
QByteArray fixtureBytes() {
    QFile file(fixturesDir() + QStringLiteral("/rules_data/unit_details_document.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture");
    return file.readAll();
}

// The Captain as the faction screen opens it: with its datasheet row.
UnitPtr captain() {
    // Parses the fixture afresh for each Captain, so no two calls share a parsed document; at()
    // checks both the key and the index, so a fixture without a first datasheet row fails here
    // instead of giving a unit with no data.
    const OrderedJson document = OrderedJson::parse(fixtureBytes().toStdString());
    auto unit = std::make_shared<Unit>();
    unit->id = QStringLiteral("ds-cap");
    unit->name = QStringLiteral("Captain");
    // The unit carries the first datasheet row as its data; units made by unitOf carry none.
    unit->data = std::make_shared<const OrderedJson>(document.at("datasheet").at(0));
    return unit;
}

// A unit with only an id and a name and no data row, so the screen has to find its datasheet by
// id; an id missing from the fixture gives the empty screen of
// anUnknownDatasheetShowsOnlyTheAppBar.
UnitPtr unitOf(const QString& id, const QString& name) {
    auto unit = std::make_shared<Unit>();
    unit->id = id;
    unit->name = name;
    return unit;
}

// Unit details take 2 virtual seconds for the Captain and half a second for
// any other unit.
class SlowStratagems final : public StratagemService {
public:
    // The delay runs on the test's clock, so under VirtualTime it ends only when the test advances
    // past it; then the base lookup runs. For example, advancing 600 ms ends an Intercessor load
    // (500 ms) but not the Captain's (2000 ms).
    QCoro::Task<UnitDetails> getUnitDetails(QString datasheetId) override {
        co_await sleepFor(Milliseconds(datasheetId == QLatin1String("ds-cap") ? 2000 : 500));
        co_return co_await StratagemService::getUnitDetails(datasheetId);
    }
};

// The army rules of every faction fail.
class FailingArmyRules final : public StratagemService {
public:
    // The co_return below makes this a coroutine, so the exception is stored in the task and
    // raised where the screen awaits it, not at the call.
    QCoro::Task<QList<ArmyRule>> getArmyRulesByFaction(QString) override {
        throw AppException(QStringLiteral("boom"));
        co_return {};
    }
};

// The army rules of every faction: one "Oath of Moment".
class WithArmyRules final : public StratagemService {
public:
    // The text holds markdown bold and an apostrophe, which chipsAndTooltips expects to see as
    // <b>Command phase</b> and as a plain or escaped apostrophe in the tooltip.
    QCoro::Task<QList<ArmyRule>> getArmyRulesByFaction(QString) override {
        co_return QList<ArmyRule>{ArmyRule{QStringLiteral("ar-oath"), QStringLiteral("Oath of Moment"),
                                           QStringLiteral("At the start of your **Command phase**, select one "
                                                          "unit from your opponent's army.")}};
    }
};

// The top-level cards of the screen's content column, in order.
QStringList contentCards(QWidget* screen) {
    // Returns an empty list while the scroll area or its content widget is missing; only widget
    // items of the content's own layout count, so spacers and cards nested inside another card are
    // left out.
    QStringList names;
    auto* scroll = screen->findChild<QScrollArea*>(QStringLiteral("referenceContent"));
    if (!scroll || !scroll->widget())
        return names;
    QLayout* column = scroll->widget()->layout();
    for (int i = 0; i < column->count(); ++i)
        if (QWidget* widget = column->itemAt(i)->widget())
            names << widget->objectName();
    return names;
}

// Prefixes each section key with "card:", the object name of each top-level section card, so that
// expected keys can be compared with contentCards.
QStringList cardsOf(const QStringList& keys) {
    QStringList names;
    for (const QString& key : keys)
        names << QStringLiteral("card:") + key;
    return names;
}

// The Captain's sections in the order the fixture gives them, checked both as the page's section
// keys and as the order of the cards in the column.
const QStringList kCaptainSections{"characteristics", "invulnerableSave", "rangedWeapons",    "meleeWeapons",
                                   "abilities",       "transport",        "abilityGroup:ab-ds", "wargearAbilities",
                                   "wargearOptions",  "unitComposition",  "leaders",          "keywords"};

} // namespace

// Each test runs between startBed in init and endBed in cleanup; stack, data and log below come
// from the privately inherited bed.
class TestUnitDetailScreen : public QObject, private ScreenTestBed {
    Q_OBJECT
private:
    // Spins the event loop for up to 5000 ms until the screen's load has ended; it returns false
    // on timeout, so callers wrap it in QVERIFY.
    static bool loaded(ReferenceUnitDetailScreen* screen) {
        return spinUntil([screen] { return !screen->isLoading(); }, 5000);
    }

    // Builds the page for the route on top of the stack; the caller owns the returned widget and
    // must delete it, which the tests do with unique_ptr or delete.
    QWidget* openTop() {
        QWidget* page = RouteTable::build(*stack->top());
        page->resize(900, 1400);
        page->show();
        return page;
    }

private slots:
    void init() {
        // Cached documents are dropped before the cache file is written, so the screen reads this
        // test's fixture and not one loaded earlier.
        StratagemService::forgetLoadedDocuments();
        startBed(WithDataDir | WithLog | WithRoutes);
        // The ordovexdata folder is created before processed_data.json is written into it.
        QDir().mkpath(data->filePath(QStringLiteral("ordovexdata")));
        writeTextFile(data->filePath(QStringLiteral("ordovexdata/processed_data.json")), fixtureBytes());
        // Theme and text size are reset here because screenshotsInTwoThemes switches the theme.
        AppColors::setDarkTheme();
        TextStyleHelpers::setFontSizeMultiplier(1.0);
    }
    void cleanup() {
        // An empty factory removes any fake service a test installed; the document cache is
        // cleared again after the bed ends.
        ReferenceScreen::setServiceFactory({});
        endBed();
        StratagemService::forgetLoadedDocuments();
    }

    void sectionsInOrder() {
        ReferenceUnitDetailScreen screen(captain());
        screen.resize(900, 1400);
        screen.show();
        QVERIFY(loaded(&screen));
        QCOMPARE(screen.findChild<QLabel*>(QStringLiteral("appBarTitle"))->text(), QStringLiteral("Captain"));
        // The page's keys and the widgets in the column must agree: a key whose card is not built,
        // or a card out of order, fails one of the two comparisons.
        QCOMPARE(screen.page().sectionKeys(), kCaptainSections);
        QCOMPARE(contentCards(&screen), cardsOf(kCaptainSections));
        // Every card open at first; a click on its header collapses it.
        auto* abilities = findNamed<ExpansionTile>(&screen, QStringLiteral("abilities"));
        QVERIFY(abilities->isExpanded());
        QTest::mouseClick(abilities->header(), Qt::LeftButton);
        QVERIFY(!abilities->isExpanded());
        // Two miniatures with stats: two labelled rows.
        QStringList labels;
        for (QLabel* label : screen.findChildren<QLabel*>(QStringLiteral("statsLabel")))
            labels << label->text();
        QCOMPARE(labels, (QStringList{"Captain", "Honour Guard"}));
        QCOMPARE(findNamed<ExpansionTile>(&screen, QStringLiteral("invulnerableSave"))->title(),
                 QStringLiteral("Invulnerable Save: 4+*"));
        QCOMPARE(findNamed<ExpansionTile>(&screen, QStringLiteral("leaders"))->title(), QStringLiteral("Leader"));
        // The free composition text without its heading, the table, the base size.
        QStringList lines;
        for (QLabel* label : screen.findChildren<QLabel*>(QStringLiteral("compositionLine")))
            lines << label->text();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].contains(QStringLiteral("1 Captain")));
        QVERIFY(!lines[0].contains(QStringLiteral("(1 model)")));
        QCOMPARE(findNamed<QLabel>(&screen, QStringLiteral("baseSize"))->text(), QStringLiteral("Base Size: 40mm"));
    }

    void chipsAndTooltips() {
        // The factory is set before the screen is constructed, so the screen built below gets its
        // army rules from WithArmyRules.
        ReferenceScreen::setServiceFactory([] { return std::make_unique<WithArmyRules>(); });
        ReferenceUnitDetailScreen screen(captain());
        screen.resize(900, 1400);
        screen.show();
        QVERIFY(loaded(&screen));
        // A weapon ability found by id has a tooltip; one without description none.
        QWidget* rapid = findNamed<QWidget>(&screen, QStringLiteral("chip:Rapid Fire 1"));
        // of() returns null for a chip without a tooltip, as the Plain and keyword chips show
        // below.
        ChipTooltip* tooltip = ChipTooltip::of(rapid);
        QVERIFY(tooltip);
        QVERIFY(!ChipTooltip::of(findNamed<QWidget>(&screen, QStringLiteral("chip:Plain"))));
        tooltip->showTooltip();
        QVERIFY(tooltip->popup() && tooltip->popup()->isVisible());
        // Placed above the chip.
        QVERIFY(tooltip->popup()->geometry().bottom() < rapid->mapToGlobal(QPoint(0, 0)).y());
        tooltip->hideTooltip();
        QVERIFY(!tooltip->popup()->isVisible());
        // The faction ability takes its army rule; the core ability the rule container.
        const QString oath = ChipTooltip::of(findNamed<QWidget>(&screen, QStringLiteral("chip:Oath of Moment")))->html();
        QVERIFY(oath.contains(QStringLiteral("<b>Oath of Moment</b>")));
        QVERIFY(oath.contains(QStringLiteral("<b>Command phase</b>")));
        // Either form of the apostrophe passes, so the check holds whether or not the escaping
        // turns it into an entity.
        QVERIFY(oath.contains(QStringLiteral("opponent&#x27;s")) || oath.contains(QStringLiteral("opponent's")));
        QVERIFY(ChipTooltip::of(findNamed<QWidget>(&screen, QStringLiteral("chip:Deep Strike")))
                    ->html()
                    .contains(QStringLiteral("<b>Reserves</b>")));
        // Keyword chips have no tooltip.
        QVERIFY(!ChipTooltip::of(findNamed<QWidget>(&screen, QStringLiteral("chip:INFANTRY"))));
    }

    void markupInTooltipsIsEscaped() {
        // The label is owned by owner; tooltip is declared later, so it is destroyed first, while
        // its chip still exists.
        auto* chip = new QLabel;
        std::unique_ptr<QLabel> owner(chip);
        // The title carries raw HTML and the text carries raw HTML plus markdown: the tags must
        // come out escaped, while **b** still turns bold.
        ChipTooltip tooltip(chip, QStringLiteral("<img src=x>"), QStringLiteral("<a href=\"file:///\">link</a> **b**"));
        const QString html = tooltip.html();
        QVERIFY(!html.contains(QStringLiteral("<img")));
        QVERIFY(!html.contains(QStringLiteral("<a ")));
        QVERIFY(html.contains(QStringLiteral("&lt;img src=x&gt;")));
        QVERIFY(html.contains(QStringLiteral("<b>b</b>")));
    }

    void leaderChipOpensAnotherUnitAndBackReturns() {
        // The Captain is pushed with its datasheet row, the way the faction screen opens it.
        stack->push(QStringLiteral("/reference-unit"), QVariant::fromValue(captain()));
        std::unique_ptr<QWidget> first(openTop());
        auto* screen = qobject_cast<ReferenceUnitDetailScreen*>(first.get());
        QVERIFY(screen);
        QVERIFY(loaded(screen));
        const QStringList before = contentCards(screen);
        // The depth is kept to show that the chip without an id pushes nothing and that back
        // returns to exactly this depth.
        const int depth = stack->size();

        // A chip without id does nothing.
        QVERIFY(clickNamed(screen, QStringLiteral("leaderChip:Unknown Squad")));
        QCOMPARE(stack->size(), depth);

        QVERIFY(clickNamed(screen, QStringLiteral("leaderChip:Intercessor Squad")));
        QCOMPARE(stack->size(), depth + 1);
        QCOMPARE(stack->currentRoute(), QStringLiteral("/reference-unit"));
        // The pushed unit has only the chip's id and name and no data, so the second screen loads
        // the Intercessor Squad by id.
        const UnitPtr opened = stack->currentArguments().value<UnitPtr>();
        QVERIFY(opened);
        QCOMPARE(opened->id, QStringLiteral("ds-int"));
        QCOMPARE(opened->name, QStringLiteral("Intercessor Squad"));
        QVERIFY(!opened->data);
        {
            std::unique_ptr<QWidget> second(openTop());
            auto* other = qobject_cast<ReferenceUnitDetailScreen*>(second.get());
            QVERIFY(other);
            QVERIFY(loaded(other));
            QCOMPARE(other->findChild<QLabel*>(QStringLiteral("appBarTitle"))->text(),
                     QStringLiteral("Intercessor Squad"));
            // Led by the Captain and the Chaplain.
            QCOMPARE(findNamed<ExpansionTile>(other, QStringLiteral("leaders"))->title(), QStringLiteral("Led By"));
            QVERIFY(findNamed<QWidget>(other, QStringLiteral("leaderChip:Captain")));
            QVERIFY(clickNamed(other, QStringLiteral("backButton")));
        }
        QCOMPARE(stack->size(), depth);
        QCOMPARE(stack->currentArguments().value<UnitPtr>()->id, QStringLiteral("ds-cap"));
        // The first screen keeps its cards and its unit: opening and closing another unit's screen
        // leaves it unchanged.
        QCOMPARE(contentCards(screen), before);
        QCOMPARE(screen->unit().id, QStringLiteral("ds-cap"));
    }

    void anUnknownDatasheetShowsOnlyTheAppBar() {
        // "nope" is not in the fixture: the load ends with no sections and no error message, and
        // the error label stays hidden.
        ReferenceUnitDetailScreen screen(unitOf(QStringLiteral("nope"), QStringLiteral("Nobody")));
        screen.show();
        QVERIFY(loaded(&screen));
        QCOMPARE(screen.findChild<QLabel*>(QStringLiteral("appBarTitle"))->text(), QStringLiteral("Nobody"));
        QVERIFY(contentCards(&screen).isEmpty());
        QCOMPARE(screen.errorMessage(), QString());
        QVERIFY(!findNamed<QLabel>(&screen, QStringLiteral("errorText"))->isVisible());
    }

    void aFailedArmyRulesQueryGoesOn() {
        // Every army rules query throws; the unit's sections are still built, the failure is
        // logged below Severe, and the army rules stay empty.
        ReferenceScreen::setServiceFactory([] { return std::make_unique<FailingArmyRules>(); });
        ReferenceUnitDetailScreen screen(captain());
        screen.show();
        QVERIFY(loaded(&screen));
        QCOMPARE(contentCards(&screen), cardsOf(kCaptainSections));
        QVERIFY(log->mentions(QStringLiteral("[ReferenceUnitDetailScreen] Could not load army rules: ")));
        QVERIFY(screen.armyRules().isEmpty());
        QVERIFY(log->messages(LoggingService::Level::Severe).isEmpty());
    }

    void aSlowLoadOvertakenByAnotherUnit() {
        // Under virtual time, SlowStratagems' delays end only on advance: 2000 ms for the Captain,
        // 500 ms for the Intercessors.
        VirtualTime time;
        ReferenceScreen::setServiceFactory([] { return std::make_unique<SlowStratagems>(); });
        ReferenceUnitDetailScreen screen(captain());
        screen.show();
        QVERIFY(screen.isLoading());
        // Changing the unit while the Captain is still loading sets the title at once and starts
        // the Intercessors' load.
        screen.setUnit(unitOf(QStringLiteral("ds-int"), QStringLiteral("Intercessor Squad")));
        QCOMPARE(screen.findChild<QLabel*>(QStringLiteral("appBarTitle"))->text(), QStringLiteral("Intercessor Squad"));
        // Advancing 600 ms ends only the 500 ms Intercessor load; the Captain's needs 2000 ms.
        time.advance(Milliseconds(600));
        time.settle();
        QVERIFY(loaded(&screen));
        const QStringList intercessors = contentCards(&screen);
        QVERIFY(intercessors.contains(QStringLiteral("card:leaders")));
        QVERIFY(!intercessors.contains(QStringLiteral("card:rangedWeapons")));
        // The Captain's load ends later and changes nothing.
        time.advance(Milliseconds(3000));
        time.settle();
        QCoreApplication::processEvents();
        // After 3600 ms in all, the Captain's load has also ended, yet the details still name
        // ds-int, so the overtaken load's result was dropped.
        QCOMPARE(RulesValues::textOr(RulesValues::field(*screen.unitDetails()->datasheet, "id")),
                 QStringLiteral("ds-int"));
        QCOMPARE(contentCards(&screen), intercessors);
        // The same id again changes nothing.
        screen.setUnit(unitOf(QStringLiteral("ds-int"), QStringLiteral("Other")));
        // setUnit with the id already shown starts no load and keeps the old title, even though
        // the new unit's name differs.
        QVERIFY(!screen.isLoading());
        QCOMPARE(screen.findChild<QLabel*>(QStringLiteral("appBarTitle"))->text(), QStringLiteral("Intercessor Squad"));
    }

    void closingDuringALoadChangesNothing() {
        VirtualTime time;
        ReferenceScreen::setServiceFactory([] { return std::make_unique<SlowStratagems>(); });
        stack->push(QStringLiteral("/reference-unit"), QVariant::fromValue(captain()));
        // The page is held by a QPointer so its deletion can be checked; the 5000 ms advance then
        // lets the Captain's 2000 ms load end after the screen is gone.
        QPointer<QWidget> page(openTop());
        QVERIFY(qobject_cast<ReferenceScreen*>(page.data())->isLoading());
        delete page.data();
        QVERIFY(!page);
        time.advance(Milliseconds(5000));
        time.settle();
        QCoreApplication::processEvents();
        // Any Severe message fails the test and is printed with it.
        QVERIFY2(log->messages(LoggingService::Level::Severe).isEmpty(),
                 qPrintable(log->messages(LoggingService::Level::Severe).join('\n')));
    }

    void anArgumentOfAnotherKind() {
        // A QString where a UnitPtr is expected: the route still builds the detail screen, which
        // shows no cards and logs the mismatch.
        stack->push(QStringLiteral("/reference-unit"), QVariant(QStringLiteral("Captain")));
        std::unique_ptr<QWidget> page(openTop());
        auto* screen = qobject_cast<ReferenceUnitDetailScreen*>(page.get());
        QVERIFY(screen);
        QVERIFY(loaded(screen));
        QVERIFY(contentCards(screen).isEmpty());
        QVERIFY(log->mentions(QStringLiteral("ReferenceUnitDetailScreen: Expected a Unit")));
    }

    void screenshotsInTwoThemes() {
        // Screenshots are written into a folder next to the test binary.
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(folder));
        ReferenceScreen::setServiceFactory([] { return std::make_unique<WithArmyRules>(); });
        QImage first;
        // Dark first, then cream; AppTheme::apply takes the colours that were just set.
        for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("cream")}) {
            if (theme == QLatin1String("dark"))
                AppColors::setDarkTheme();
            else
                AppColors::setCreamTheme();
            AppTheme::apply();
            ReferenceUnitDetailScreen screen(captain());
            screen.resize(720, 1800);
            screen.show();
            QVERIFY(loaded(&screen));
            QCoreApplication::processEvents();
            const QImage image = screen.grab().toImage();
            QVERIFY(!image.isNull());
            QVERIFY(image.save(folder + QStringLiteral("/reference_unit_") + theme + QStringLiteral(".png")));
            VERIFY_READABLE_IN_THEMES(&screen, QStringLiteral("reference_unit_") + theme);
            // The first image is kept so the cream image can be required to differ from it, which
            // shows the theme changed the drawing.
            if (first.isNull())
                first = image;
            else
                QVERIFY(first != image);
            // A tooltip shown over its chip.
            ChipTooltip* tooltip = ChipTooltip::of(findNamed<QWidget>(&screen, QStringLiteral("chip:Deep Strike")));
            QVERIFY(tooltip);
            tooltip->showTooltip();
            QCoreApplication::processEvents();
            QVERIFY(tooltip->popup()->grab().toImage().save(folder + QStringLiteral("/reference_unit_tooltip_") +
                                                            theme + QStringLiteral(".png")));
        }
        // Dark is restored after the loop so the cream theme does not stay set after this test.
        AppColors::setDarkTheme();
    }
};

// QTEST_MAIN supplies main; the moc include is needed because the Q_OBJECT class is defined in
// this file.
QTEST_MAIN(TestUnitDetailScreen)
#include "tst_unit_detail_screen.moc"
