/*
 * Checks the keyed list binding, which keeps one widget per row key in a layout and refreshes it
 * from a source's rows. RowSource holds the rows and emits rowsChanged, bind() ties a binding to
 * it with a factory that counts the widgets it builds, and each test then changes the rows and
 * inspects the layout, the binding's keys and its last change counts. Refreshes are scheduled, so
 * tests either call refreshNow or let settleWidgets run the event loop. init resets the shared
 * source to five rows and the build count to zero. cleanup destroys the window and flushes
 * deferred deletes before the next test counts widgets.
 */
#include "platform/route_stack.h"
#include "test_support.h"
#include "theme/app_theme.h"
#include "utils/binding.h"
#include "utils/keyed_list.h"
#include "utils/refresh_scheduler.h"
#include "widget_driver.h"
#include "widgets/expansion_tile.h"
#include "widgets/route_view.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

#include <stdexcept>

namespace {

// The key identifies a row across refreshes, and the title is what its widget shows; the defaulted
// equality compares both fields.
struct TestRow {
    QString key;
    QString title;
    bool operator==(const TestRow&) const = default;
};

// A row widget: a title and a field that can hold the focus.
class RowWidget : public QFrame {
    Q_OBJECT
public:
    // The object names let tests find the children, and the 40 px minimum height makes 60 rows far
    // taller than the 300 px window, so the scroll test really scrolls.
    explicit RowWidget(const TestRow& row) {
        auto* layout = new QHBoxLayout(this);
        title = new QLabel(row.title, this);
        title->setObjectName(QStringLiteral("titleLabel"));
        field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("noteEdit"));
        layout->addWidget(title);
        layout->addWidget(field);
        setMinimumHeight(40);
    }
    // Counts every call, even one that leaves the title unchanged, so a test can see how many
    // updates a widget got; the label is only touched when the text differs.
    void setRow(const TestRow& row) {
        ++updates;
        if (title->text() != row.title)
            title->setText(row.title);
    }
    QLabel* title;
    QLineEdit* field;
    int updates = 0;
};

// The rows a screen shows, and a signal that says they changed.
class RowSource : public QObject {
    Q_OBJECT
public:
    QList<TestRow> rows;
    // The rows are replaced before the signal, so a binding that refreshes on rowsChanged reads
    // the new list.
    void set(QList<TestRow> value) {
        rows = std::move(value);
        emit rowsChanged();
    }
signals:
    void rowsChanged();
    // Carries no data; it serves as a second trigger so a test can check that several signals in
    // one turn still give one refresh.
    void otherChanged();
};

// Keys run from "0" to count-1 with matching titles, e.g. 3 gives keys 0, 1, 2 titled "Roster 0"
// to "Roster 2".
QList<TestRow> numberedRows(int count) {
    QList<TestRow> rows;
    for (int i = 0; i < count; ++i)
        rows.append(TestRow{QString::number(i), QStringLiteral("Roster %1").arg(i)});
    return rows;
}

// Skips layout items that are not RowWidgets, such as a stretch, so the result is the on-screen
// order of the rows alone.
QStringList titlesIn(QBoxLayout* layout) {
    QStringList titles;
    for (int i = 0; i < layout->count(); ++i) {
        if (auto* row = dynamic_cast<RowWidget*>(layout->itemAt(i)->widget()))
            titles.append(row->title->text());
    }
    return titles;
}

} // namespace

class TestKeyedList : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QWidget> window;
    std::unique_ptr<FailOnBindingErrors> bindingErrors;
    // Lives for the whole run rather than one test, which is why init puts its rows back to five
    // each time.
    RowSource source;
    // Counts factory calls, so a test can tell newly built widgets from reused ones.
    int created = 0;

    // A keyed list of RowWidgets over `source` in `layout`.
    KeyedListBinding* bind(QBoxLayout* layout) {
        // The rows callback reads source.rows at refresh time, and each widget is named from the
        // "rosterTile" prefix and its key, which rowWidget relies on.
        return bindKeyedList(
            &source, &RowSource::rowsChanged, layout, QStringLiteral("rosterTile"), [this] { return source.rows; },
            [this](const TestRow& row) {
                ++created;
                return new RowWidget(row);
            },
            [](RowWidget* widget, const TestRow& row) { widget->setRow(row); });
    }

    // Finds a row by the name the binding gave it, e.g. key "3" gives "rosterTile:3".
    RowWidget* rowWidget(const QString& key) {
        return findNamed<RowWidget>(window.get(), unitObjectName(QStringLiteral("rosterTile"), key));
    }

private slots:
    void initTestCase() { AppTheme::apply(); }

    void init() {
        // A fresh guard per test; the test that provokes binding errors on purpose drops it first.
        bindingErrors = std::make_unique<FailOnBindingErrors>();
        window = std::make_unique<QWidget>();
        window->resize(400, 300);
        source.rows = numberedRows(5);
        created = 0;
    }

    void cleanup() {
        // The window and its bound widgets go first, and deferred deletes are flushed so widgets
        // dropped with deleteLater cannot show up in the next test's counts.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        bindingErrors.reset();
    }

    void rowsAreBuiltOnceAndNamedByKey() {
        auto* column = new QVBoxLayout(window.get());
        // The stretch exists before binding so the test can check that rows go in ahead of it:
        // five rows at 0 to 4, the spacer at 5.
        column->addStretch(1);
        KeyedListBinding* list = bind(column);
        QVERIFY(list);
        QCOMPARE(created, 5);
        QCOMPARE(list->keys(), (QStringList{"0", "1", "2", "3", "4"}));
        QCOMPARE(titlesIn(column), (QStringList{"Roster 0", "Roster 1", "Roster 2", "Roster 3", "Roster 4"}));
        // The rows come before the layout's own stretch.
        QVERIFY(column->itemAt(5)->spacerItem());
        RowWidget* third = rowWidget(QStringLiteral("2"));
        QVERIFY(third);
        QCOMPARE(third->title->text(), QStringLiteral("Roster 2"));
        QVERIFY(findNamed<QLineEdit>(third, QStringLiteral("noteEdit")));
    }

    void oneChangedRowIsUpdatedInPlaceAndTheOthersStay() {
        // 60 rows of at least 40 px come to 2400 px in a 300 px window, so row 30 can only be
        // reached by scrolling.
        source.rows = numberedRows(60);
        auto* area = new QScrollArea(window.get());
        area->setWidgetResizable(true);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        area->setWidget(content);
        auto* outer = new QVBoxLayout(window.get());
        outer->addWidget(area);
        KeyedListBinding* list = bind(column);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        settleWidgets();

        // Snapshot of each key's widget, to prove after the refresh that none was replaced.
        QHash<QString, QWidget*> before;
        for (const QString& key : list->keys())
            before.insert(key, list->widgetFor(key));
        RowWidget* focused = rowWidget(QStringLiteral("30"));
        QVERIFY(focused);
        ensureVisible(focused);
        focused->field->setFocus();
        focused->field->setText(QStringLiteral("typing"));
        QCoreApplication::processEvents();
        // A one-row update must leave the scroll position, focus and typed text exactly as they
        // were.
        const int scroll = area->verticalScrollBar()->value();
        QVERIFY(scroll > 0);
        QCOMPARE(window->focusWidget(), focused->field);

        QList<TestRow> rows = source.rows;
        rows[30].title = QStringLiteral("Renamed");
        source.set(rows);
        settleWidgets();

        QCOMPARE(created, 60);
        // Only row 30's title changed, so the last refresh reports one update and nothing built,
        // removed or moved.
        QCOMPARE(list->lastChanges().updated, 1);
        QCOMPARE(list->lastChanges().created, 0);
        QCOMPARE(list->lastChanges().removed, 0);
        QVERIFY(!list->lastChanges().reordered);
        for (const QString& key : list->keys())
            QCOMPARE(list->widgetFor(key), before.value(key));
        QCOMPARE(focused->title->text(), QStringLiteral("Renamed"));
        QCOMPARE(focused->updates, 1);
        QCOMPARE(focused->field->text(), QStringLiteral("typing"));
        QCOMPARE(window->focusWidget(), focused->field);
        QCOMPARE(area->verticalScrollBar()->value(), scroll);
    }

    void aReorderMovesTheWidgetsWithoutMakingNewOnes() {
        auto* column = new QVBoxLayout(window.get());
        KeyedListBinding* list = bind(column);
        window->show();
        QWidget* first = list->widgetFor(QStringLiteral("0"));
        QWidget* last = list->widgetFor(QStringLiteral("4"));
        // Same keys in reverse order, so the binding has only to move widgets.
        QList<TestRow> reversed(source.rows.rbegin(), source.rows.rend());
        source.set(reversed);
        // Runs the refresh at once instead of waiting for the scheduled one.
        list->refreshNow();
        QCOMPARE(created, 5);
        QVERIFY(list->lastChanges().reordered);
        QCOMPARE(list->lastChanges().updated, 0);
        QCOMPARE(column->itemAt(0)->widget(), last);
        QCOMPARE(column->itemAt(4)->widget(), first);
        QCOMPARE(titlesIn(column), (QStringList{"Roster 4", "Roster 3", "Roster 2", "Roster 1", "Roster 0"}));
        QVERIFY(first->isVisible());

        // Added, removed and moved in one refresh.
        source.set({TestRow{"9", "Roster 9"}, TestRow{"0", "Roster 0"}, TestRow{"2", "Roster 2"}});
        // Keys 1, 3 and 4 are removed, 9 is new (the build count goes from 5 to 6), and 0 and 2
        // are kept but move to new places.
        list->refreshNow();
        settleWidgets();
        QCOMPARE(created, 6);
        QCOMPARE(list->lastChanges().removed, 3);
        QCOMPARE(titlesIn(column), (QStringList{"Roster 9", "Roster 0", "Roster 2"}));
        QCOMPARE(column->itemAt(1)->widget(), first);
        // After settling, removed widgets are gone, not merely hidden.
        QCOMPARE(window->findChildren<RowWidget*>().size(), 3);
        QVERIFY(list->widgetFor(QStringLiteral("9"))->isVisible());
    }

    void signalsOfOneTurnGiveOneRefresh() {
        auto* column = new QVBoxLayout(window.get());
        KeyedListBinding* list = bind(column);
        list->alsoOn(&source, &RowSource::otherChanged);
        const int refreshes = list->scheduler()->refreshCount();
        // Ten edits, each firing both signals, all within one turn of the event loop.
        for (int i = 0; i < 10; ++i) {
            QList<TestRow> rows = source.rows;
            rows[0].title = QStringLiteral("Change %1").arg(i);
            source.set(rows);
            emit source.otherChanged();
        }
        // Nothing refreshes synchronously; the scheduler stays pending until the loop runs.
        QCOMPARE(list->scheduler()->refreshCount(), refreshes); // nothing before the turn ends
        QVERIFY(list->scheduler()->isPending());
        settleWidgets();
        QCOMPARE(list->scheduler()->refreshCount(), refreshes + 1);
        // The single refresh shows the last edit, "Change 9", and row 0 is updated once rather
        // than ten times.
        QCOMPARE(static_cast<RowWidget*>(list->widgetFor(QStringLiteral("0")))->title->text(),
                 QStringLiteral("Change 9"));
        QCOMPARE(static_cast<RowWidget*>(list->widgetFor(QStringLiteral("0")))->updates, 1);
        // A second settle finds nothing pending and does not refresh again.
        settleWidgets();
        QCOMPARE(list->scheduler()->refreshCount(), refreshes + 1);
    }

    void aCollapsedTilesContentIsBuiltOnFirstOpen() {
        ExpansionState state;
        auto* column = new QVBoxLayout(window.get());
        auto* tile = new ExpansionTile(QStringLiteral("all"), &state, QStringLiteral("All Rosters"));
        tile->setObjectName(unitObjectName(QStringLiteral("folderSection"), QStringLiteral("all")));
        column->addWidget(tile);
        window->show();
        int builds = 0;
        // Set while the tile is collapsed, so the builder does not run yet and no rows exist.
        tile->setBodyBuilder([&](QVBoxLayout* body) {
            ++builds;
            bind(body);
        });
        QCOMPARE(builds, 0);
        QVERIFY(!tile->isBodyBuilt());
        QCOMPARE(created, 0);
        QVERIFY(window->findChildren<RowWidget*>().isEmpty());

        // Opening the tile runs the builder once, which binds and builds the five rows inside it.
        QVERIFY(clickWidget(findNamed<QFrame>(tile, QStringLiteral("expansionHeader"))));
        QCOMPARE(builds, 1);
        QVERIFY(tile->isBodyBuilt());
        QCOMPARE(created, 5);
        QVERIFY(findNamed<RowWidget>(tile, QStringLiteral("rosterTile:3")));

        // Closing and opening again builds nothing new.
        state.setExpanded(QStringLiteral("all"), false);
        state.setExpanded(QStringLiteral("all"), true);
        // Closing and reopening keeps the built body, so neither the builder nor the factory runs
        // again.
        QCOMPARE(builds, 1);
        QCOMPARE(created, 5);

        // A builder set on an open tile runs at once; a throwing one is logged.
        RecordingLog log;
        // This tile is expanded before its builder is set, so setBodyBuilder runs it at once; the
        // throw is caught and logged, and the body still counts as built.
        auto* open = new ExpansionTile(QStringLiteral("open"), &state, QStringLiteral("Open"));
        state.setExpanded(QStringLiteral("open"), true);
        open->setBodyBuilder([](QVBoxLayout*) { throw std::runtime_error("no rows"); });
        QVERIFY(open->isBodyBuilt());
        QVERIFY(log.mentions(QStringLiteral("no rows")));
        QCOMPARE(open->objectName(), QStringLiteral("expansionTile:open"));
        // The tile has no parent, so the test deletes it itself.
        delete open;
    }

    void aPageUnderAnotherRefreshesOnceWhenItShowsAgain() {
        RouteStack stack;
        KeyedListBinding* list = nullptr;
        // The RouteView makes a page per pushed route; only the "/" page holds the list.
        auto* view = new RouteView(
            stack,
            [&](const RouteEntry& entry) -> QWidget* {
                auto* page = new QWidget;
                page->setObjectName(entry.name);
                if (entry.name == QStringLiteral("/")) {
                    auto* column = new QVBoxLayout(page);
                    list = bind(column);
                }
                return page;
            },
            window.get());
        auto* outer = new QVBoxLayout(window.get());
        outer->addWidget(view);
        window->show();
        stack.push(QStringLiteral("/"));
        QVERIFY(list);
        const int refreshes = list->scheduler()->refreshCount();
        // Pushing a second route covers the list page, which parks its refreshes.
        stack.push(QStringLiteral("/edit-roster"));
        QCOMPARE(view->currentWidget()->objectName(), QStringLiteral("/edit-roster"));

        // Five edits, each in its own turn, none refreshing while the page is covered; the list
        // keeps its five keys.
        for (int i = 0; i < 5; ++i) {
            source.set(numberedRows(6 + i));
            settleWidgets(); // one turn per edit
        }
        QCOMPARE(list->scheduler()->refreshCount(), refreshes);
        QVERIFY(list->scheduler()->isPending());
        QCOMPARE(list->keys().size(), 5);

        // Showing the page again runs the parked refresh once, right away, with the latest rows:
        // numberedRows(10) gives 10 keys, and the build count reaches 10 from the 5 original keys
        // plus new keys 5 to 9.
        stack.pop();
        QCOMPARE(view->currentWidget()->objectName(), QStringLiteral("/"));
        QCOMPARE(list->scheduler()->refreshCount(), refreshes + 1);
        QCOMPARE(list->keys().size(), 10);
        QVERIFY(list->widgetFor(QStringLiteral("9"))->isVisible());
        settleWidgets();
        QCOMPARE(list->scheduler()->refreshCount(), refreshes + 1);
        QCOMPARE(created, 10);
    }

    void aRefreshBindingDefersLikeTheList() {
        auto* page = new QWidget(window.get());
        int updates = 0;
        // The callback runs once at binding time, hence 1 before any change.
        RefreshScheduler* scheduler = bindRefresh(&source, &RowSource::rowsChanged, page, [&] { ++updates; });
        QCOMPARE(updates, 1);
        window->show();
        // Hidden after being shown, so the two changes park the refresh, and showing the page
        // again runs it once.
        page->hide();
        source.set({});
        source.set({});
        settleWidgets();
        QCOMPARE(updates, 1);
        page->show();
        QCOMPARE(updates, 2);
        QVERIFY(!scheduler->isPending());
        QVERIFY(!RefreshScheduler::isParked(page));
        // A widget never shown is not parked: it refreshes as usual.
        QWidget unshown;
        // Only a widget hidden after being shown is parked; one never shown refreshes as usual.
        QVERIFY(!RefreshScheduler::isParked(&unshown));
    }

    void badRowsAreLeftOutAndLogged() {
        RecordingLog log;
        auto* column = new QVBoxLayout(window.get());
        bool failCreate = false;
        bool failUpdate = false;
        // The factory and update fail only for chosen keys while their flags are set, so each
        // failure can be switched on and off.
        KeyedListBinding* list = bindKeyedList(
            &source, &RowSource::rowsChanged, column, QStringLiteral("rosterTile"), [this] { return source.rows; },
            [&](const TestRow& row) -> RowWidget* {
                if (failCreate && row.key == QStringLiteral("bad"))
                    throw std::runtime_error("factory failed");
                return new RowWidget(row);
            },
            [&](RowWidget* widget, const TestRow& row) {
                if (failUpdate && row.key == QStringLiteral("1"))
                    throw std::runtime_error("update failed");
                widget->setRow(row);
            });
        window->show();

        // Repeated keys: the later row wins, with a warning.
        source.set({TestRow{"a", "First A"}, TestRow{"b", "B"}, TestRow{"a", "Second A"}});
        // For the repeated key "a" the later row wins and takes the later position, giving keys b,
        // a.
        list->refreshNow();
        QCOMPARE(list->keys(), (QStringList{"b", "a"}));
        QCOMPARE(titlesIn(column), (QStringList{"B", "Second A"}));
        QVERIFY(log.mentions(QStringLiteral("Repeated key \"a\"")));

        // An empty list leaves nothing on screen.
        source.set({});
        // With no stretch added, an empty row list leaves the layout with no items at all.
        list->refreshNow();
        settleWidgets();
        QVERIFY(list->keys().isEmpty());
        QCOMPARE(column->count(), 0);
        QVERIFY(window->findChildren<RowWidget*>().isEmpty());

        // A factory that throws leaves its row out; the list stays usable.
        failCreate = true;
        source.set({TestRow{"0", "Zero"}, TestRow{"bad", "Bad"}, TestRow{"1", "One"}});
        // The "bad" row is left out and logged, while its neighbours are still built in order.
        list->refreshNow();
        QCOMPARE(list->keys(), (QStringList{"0", "1"}));
        QCOMPARE(titlesIn(column), (QStringList{"Zero", "One"}));
        QVERIFY(log.mentions(QStringLiteral("factory failed")));

        // An update that throws removes the stale widget.
        failUpdate = true;
        source.set({TestRow{"0", "Zero"}, TestRow{"1", "One changed"}});
        // The update for key 1 throws, so its widget is removed rather than left showing stale
        // data.
        list->refreshNow();
        settleWidgets();
        QCOMPARE(list->keys(), (QStringList{"0"}));
        QCOMPARE(window->findChildren<RowWidget*>().size(), 1);
        QVERIFY(log.mentions(QStringLiteral("update failed")));

        // Later refreshes bring it back once it can be built.
        failCreate = failUpdate = false;
        // With the flags cleared, the missing rows are built again in their proper places.
        source.set({TestRow{"0", "Zero"}, TestRow{"bad", "Bad"}, TestRow{"1", "One"}});
        list->refreshNow();
        QCOMPARE(titlesIn(column), (QStringList{"Zero", "Bad", "One"}));

        // Rows that throw while being listed change nothing.
        KeyedListBinding* broken = bindKeyedList(
            &source, &RowSource::rowsChanged, new QVBoxLayout(new QWidget(window.get())), QStringLiteral("x"),
            []() -> QList<TestRow> { throw std::runtime_error("rows failed"); },
            [](const TestRow& row) { return new RowWidget(row); }, [](RowWidget*, const TestRow&) {});
        // The rows callback throws, yet a binding is still returned, with no keys and the error
        // logged.
        QVERIFY(broken);
        QVERIFY(broken->keys().isEmpty());
        QVERIFY(log.mentions(QStringLiteral("rows failed")));
    }

    void aMisspelledBindingFailsLoudly() {
        bindingErrors.reset();
        RecordingLog log;
        QStringList reported;
        // Returns the handler it replaces, which is put back at the end of the test.
        BindingErrorHandler previous =
            setBindingErrorHandler([&reported](const QString& message) { reported.append(message); });
        // Each binding error is also written as a critical message, so that message is expected
        // here.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Binding error: .*\"titel\"")));
        // RowSource has no "titel" property, so the bind fails, the handler gets a message naming
        // the class and the property, and the log records it at Severe.
        QVERIFY(!bindProperty(&source, "titel", window.get(), [](const QVariant&) {}));
        QCOMPARE(reported.size(), 1);
        QVERIFY(reported.first().contains(QStringLiteral("RowSource has no property \"titel\"")));
        QVERIFY(log.messages(LoggingService::Level::Severe).join(QLatin1Char('\n')).contains(QStringLiteral("titel")));

        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Binding error: .*not installed")));
        // The layout is not installed on any widget, so the keyed list is refused and a second
        // error is reported.
        QVBoxLayout orphan;
        QVERIFY(!bindKeyedList(
            &source, &RowSource::rowsChanged, &orphan, QStringLiteral("orphan"),
            [this] { return source.rows; }, [](const TestRow& row) { return new RowWidget(row); },
            [](RowWidget*, const TestRow&) {}));
        QCOMPARE(reported.size(), 2);
        setBindingErrorHandler(std::move(previous));
    }
};

QTEST_MAIN(TestKeyedList)
#include "tst_keyed_list.moc"
