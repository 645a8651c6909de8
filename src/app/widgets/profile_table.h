#pragma once

#include "view_models/unit_card_view.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>

class QToolButton;
class UnitCardHost;

// A keyword chip whose tooltip opens above it (never preferred below): the
// keyword in bold, a blank line, then its description as plain text, on the
// tooltip colours with a thin border and a small shadow.
class KeywordChip : public QLabel {
    Q_OBJECT
public:
    KeywordChip(const QString& keyword, const QString& description, QWidget* parent = nullptr);
    ~KeywordChip() override;
    const QString& description() const { return m_description; }
    // The open tooltip, or null.
    QWidget* tooltip() const { return m_tooltip; }
    void showTooltip();
    void hideTooltip();

protected:
    bool event(QEvent* event) override;

private:
    QString m_keyword;
    QString m_description;
    QPointer<QWidget> m_tooltip;
};

// One profile table of an expanded unit card ("Unit Profiles", "Weapon
// Profiles" or "Other Profiles"), drawn from UnitCardView::ProfileTableModel:
// the header row, then per profile its group heading, name line with use mark
// and use controls, values row and keyword chips; the Other table ends with
// the unit's rule chips and category chips. Each row is laid out on its own
// (Range 1.0, other columns 0.8). Taps on the use controls go to the host.
//
// A use tap changes only the use marks and controls of a table's rows:
// showUses() sets those in place, rows and chips stay.
//
// Names: "profileTable:<title>"; rows "profileRow:<index>" holding
// "nameLabel", "markUseButton" (red minus), "giveBackButton" (muted plus),
// "valuesRow" with "cell:<characteristic>", "keywordChip:<keyword>",
// "groupHeading"; "headerRow", "rulesRow", "categoryChip:<name>".
class ProfileTable : public QFrame {
    Q_OBJECT
public:
    ProfileTable(const UnitCardView::ProfileTableModel& table, const SelectionNodeView& unit, UnitCardHost& host,
                 QWidget* parent = nullptr);

    const QString& title() const { return m_title; }
    // Shows the use marks and controls of `table` when it is this table with
    // only those changed, and says so; false (nothing changed) otherwise.
    bool showUses(const UnitCardView::ProfileTableModel& table);

private:
    // What a row shows that a use tap changes.
    struct UseLine {
        QLabel* name = nullptr;
        QWidget* line = nullptr;
        QList<QToolButton*> buttons;
    };
    QWidget* buildRow(const UnitCardView::ProfileRow& row, qsizetype index, const SelectionNodeView& unit);
    void addControls(qsizetype index);
    void tap(qsizetype index, UnitCardView::UseControl control);

    UnitCardHost& m_host;
    QString m_title;
    QList<UnitCardView::ProfileCell> m_header;
    QList<UnitCardView::ProfileRow> m_rows;
    QList<UseLine> m_lines;
    SharedList<Rule> m_rules;
    QStringList m_categories;
};
