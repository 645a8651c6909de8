// Times the keyed list binding over 1,000 home-style tiles, offscreen: the
// first build, one changed row, a reorder and every row changed (medians of
// five), and the cost of creating a widget under the application style sheet.
//
//     bench/list_binding [rows]
//
// Last line: "bind: 1000 rows, first build <ms> ms, one change <ms> ms,
// reorder <ms> ms, all changed <ms> ms".

#include "bench_support.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/text_style_helpers.h"
#include "utils/keyed_list.h"
#include "widgets/expansion_tile.h"
#include "widgets/swipe_row.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// One row of the list. key identifies the row across refreshes, and the defaulted equality
// compares all five fields.
struct TileRow {
    QString key;
    QString title;
    QString subtitle;
    QString pointsText;
    QString dateText;
    bool operator==(const TileRow&) const = default;
};

// A home-style tile: a card of four styled labels inside a swipe row.
class Tile : public SwipeRow {
public:
    // Builds a card of four labels in the order title, subtitle, points and date, wraps it in a
    // Tile with swipe backgrounds on both sides, and then fills the text through setRow, so
    // creation and update use the same path.
    static Tile* create(const TileRow& row) {
        auto* card = new QFrame;
        card->setProperty("card", true);
        auto* layout = new QVBoxLayout(card);
        auto* tile = new Tile(card);
        tile->m_title = tile->label(layout, QStringLiteral("titleLabel"), AppColors::Role::primaryText, 16, true);
        tile->m_subtitle = tile->label(layout, QStringLiteral("subtitleLabel"), AppColors::Role::secondaryText, 12, false);
        tile->m_points = tile->label(layout, QStringLiteral("pointsLabel"), AppColors::Role::primaryText, 14, true);
        tile->m_date = tile->label(layout, QStringLiteral("dateLabel"), AppColors::Role::mutedText, 12, false);
        tile->setBackground(Direction::Right, AppColors::Role::accentColor, QStringLiteral("Copy"));
        tile->setBackground(Direction::Left, AppColors::Role::errorText, QStringLiteral("Delete"));
        tile->setRow(row);
        return tile;
    }
    // Updates the four labels from a row; each label is changed only when its text differs.
    void setRow(const TileRow& row) {
        set(m_title, row.title);
        set(m_subtitle, row.subtitle);
        set(m_points, row.pointsText);
        set(m_date, row.dateText);
    }

private:
    explicit Tile(QWidget* content) : SwipeRow(content) {}
    // Each label is parented to content(), which is the card the constructor received. Labels are
    // added to the card's layout in call order, and their text is shown as plain text.
    QLabel* label(QVBoxLayout* layout, const QString& name, AppColors::Role color, int size, bool bold) {
        auto* label = new QLabel(content());
        label->setObjectName(name);
        label->setTextFormat(Qt::PlainText);
        TextStyleHelpers::styleText(label, color, size, bold);
        layout->addWidget(label);
        return label;
    }
    // Skipping setText for equal text means an unchanged field costs only the string comparison.
    static void set(QLabel* label, const QString& text) {
        if (label->text() != text)
            label->setText(text);
    }
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_points = nullptr;
    QLabel* m_date = nullptr;
};

// Keys "roster-<i>" stay the same in every generation; only the points text follows the
// generation. For example, row 3 in generation 2 reads "1005 pts".
QList<TileRow> makeRows(int count, int generation) {
    QList<TileRow> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        rows.append(TileRow{QStringLiteral("roster-%1").arg(i), QStringLiteral("Roster %1").arg(i),
                            QStringLiteral("Space Marines - Strike Force"),
                            QStringLiteral("%1 pts").arg(1000 + i + generation),
                            QStringLiteral("14 Dec 2026")});
    }
    return rows;
}

// Elapsed time in milliseconds with sub-millisecond precision.
double msSince(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// One screen: a scroll area, an expanded section, the keyed list of tiles.
struct Screen {
    // Owns the window; every other widget is parented beneath it, so destroying the Screen frees
    // the whole tree.
    std::unique_ptr<QWidget> window;
    // Held by value, and so lives as long as the section that is given its address.
    ExpansionState state;
    QVBoxLayout* column = nullptr;
    KeyedListBinding* list = nullptr;
    // Rows the binding's provider returns; the runs edit this list in place and then call
    // refreshNow.
    QList<TileRow> rows;

    // Builds window, scroll area, content, section and stretch. "all" is marked expanded before
    // the section is made, and column is the section's body, where the tiles go.
    explicit Screen(int count) : rows(makeRows(count, 0)) {
        window = std::make_unique<QWidget>();
        window->resize(1280, 720);
        auto* outer = new QVBoxLayout(window.get());
        auto* area = new QScrollArea(window.get());
        area->setWidgetResizable(true);
        outer->addWidget(area);
        auto* content = new QWidget;
        auto* sections = new QVBoxLayout(content);
        area->setWidget(content);
        state.setExpanded(QStringLiteral("all"), true);
        auto* section = new ExpansionTile(QStringLiteral("all"), &state, QStringLiteral("All Rosters"), content);
        sections->addWidget(section);
        sections->addStretch(1);
        window->show();
        column = section->bodyLayout();
    }
    // The provider returns a copy of rows on every call, so each refreshNow sees the latest edits.
    // New keys get a Tile from create; kept keys are updated through setRow.
    void bind() {
        list = bindKeyedList(
            column, QStringLiteral("rosterTile"),
            [this] { return rows; }, [](const TileRow& row) { return Tile::create(row); },
            [](Tile* tile, const TileRow& row) { tile->setRow(row); });
    }
    // Activates the outer layout and the column layout, then processes events, so the times cover
    // layout and not only widget creation.
    void settle() {
        window->layout()->activate();
        column->activate();
        QCoreApplication::processEvents();
    }
};

// Microseconds per widget to build and lay out a list of `tiles` tiles.
double creationCost(int tiles) {
    // Times the bind and settle of a fresh screen, then divides by the widget count. That count is
    // each bound tile plus all of its descendant widgets; the max with 1 keeps the divisor at
    // least one.
    Screen screen(tiles);
    QElapsedTimer timer;
    timer.start();
    screen.bind();
    screen.settle();
    const double us = double(timer.nsecsElapsed()) / 1e3;
    qsizetype widgets = 0;
    for (const QString& key : screen.list->keys())
        widgets += 1 + screen.list->widgetFor(key)->findChildren<QWidget*>().size();
    return us / double(std::max<qsizetype>(1, widgets));
}

// The universal attribute rules the application style sheet used to carry.
QString formerUniversalRules() {
    // Builds universal-selector rules: one colour rule and one background rule per colour role,
    // one font-size rule per size from kMinTextSize to kMaxTextSize, and the bold and italic
    // rules.
    QString rules;
    for (AppColors::Role role : AppColors::roles()) {
        const QString name = AppColors::roleName(role);
        const QString color = AppTheme::css(role);
        rules += QStringLiteral("*[textColor=\"%1\"] { color: %2; }\n").arg(name, color);
        rules += QStringLiteral("*[backgroundColor=\"%1\"] { background-color: %2; }\n").arg(name, color);
    }
    for (int size = TextStyleHelpers::kMinTextSize; size <= TextStyleHelpers::kMaxTextSize; ++size)
        rules += QStringLiteral("*[textSize=\"%1\"] { font-size: %1px; }\n").arg(size);
    rules += QStringLiteral("*[textBold=\"true\"] { font-weight: bold; }\n");
    rules += QStringLiteral("*[textItalic=\"true\"] { font-style: italic; }\n");
    return rules;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SilentConsole console;
    Console::setSink(&console);
    // A row count below 1, or text that is not a number (which toInt turns into 0), becomes 1; the
    // default is 1000.
    const int count = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 1000;
    AppTheme::apply();
    constexpr int kRuns = 5;

    std::vector<double> first, one, reorder, all;
    for (int run = 0; run < kRuns; ++run) {
        // A new Screen in each run, so the first build always starts from an empty list.
        Screen screen(count);
        QElapsedTimer timer;
        timer.start();
        screen.bind();
        screen.settle();
        first.push_back(msSince(timer));

        // Changes the middle row's title only; its key stays the same, so this measures updating
        // one row in place.
        screen.rows[count / 2].title = QStringLiteral("Renamed %1").arg(run);
        timer.restart();
        screen.list->refreshNow();
        screen.settle();
        one.push_back(msSince(timer));

        // Reversing keeps every key and every field and changes only their order.
        std::reverse(screen.rows.begin(), screen.rows.end());
        timer.restart();
        screen.list->refreshNow();
        screen.settle();
        reorder.push_back(msSince(timer));

        // Generation run + 1 differs from the rows' current generation, so every points text
        // changes; in run 0, for instance, generation 0 becomes 1.
        screen.rows = makeRows(count, run + 1);
        timer.restart();
        screen.list->refreshNow();
        screen.settle();
        all.push_back(msSince(timer));
    }

    // Creation cost of one widget (tile parts included), median of five.
    const QString sheet = qApp->styleSheet();
    // Installs the given sheet on the application, then returns the median per-widget cost over
    // five fresh 200-tile lists.
    auto costWith = [](const QString& styleSheet) {
        qApp->setStyleSheet(styleSheet);
        std::vector<double> costs;
        for (int run = 0; run < kRuns; ++run)
            costs.push_back(creationCost(200));
        return median(costs);
    };
    const double withSheet = costWith(sheet);
    const double withFormerRules = costWith(sheet + formerUniversalRules());
    const double withoutSheet = costWith(QString());
    // Restores the sheet the theme installed, after the empty sheet used in the last measurement.
    qApp->setStyleSheet(sheet);
    std::printf("widget creation: %.1f us per widget with the app style sheet, %.1f us with the former universal "
                "rules added, %.1f us without a style sheet\n",
                withSheet, withFormerRules, withoutSheet);
    std::printf("bind: %d rows, first build %.1f ms, one change %.2f ms, reorder %.1f ms, all changed %.1f ms\n",
                count, median(first), median(one), median(reorder), median(all));
    Console::setSink(nullptr);
    return 0;
}
