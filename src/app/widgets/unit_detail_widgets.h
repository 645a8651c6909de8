#pragma once

#include "view_models/unit_detail_view.h"

#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QWidget;

// A tooltip of ours for a chip: shown above the chip while the pointer is on
// it (below when there is no room above), drawn in the tooltip colours: the
// name in bold, a blank line, the description's escaped rich-text runs. It is
// a child of the chip ("chipTooltip") and lives as long as the chip.
class ChipTooltip : public QObject {
    Q_OBJECT
public:
    ChipTooltip(QWidget* chip, QString name, QString markedUpDescription);

    // The rich text shown (every run escaped).
    QString html() const;
    // Shows the tooltip above the chip / hides it.
    void showTooltip();
    void hideTooltip();
    // The tooltip window while shown, else null.
    QFrame* popup() const { return m_popup; }
    // The tooltip of a chip, or null when it has none.
    static ChipTooltip* of(const QWidget* chip);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_chip;
    QString m_name;
    QString m_description;
    QPointer<QFrame> m_popup;
};

// The drawing pieces of the unit detail screen; each takes the view model's
// plain rows and only draws them.
namespace UnitDetailWidgets {

// A chip of the given kind ("weaponAbility", "ability", "keyword"),
// named "chip:<name>", with a tooltip when the description is not empty.
QLabel* chip(const QString& kind, const UnitDetailView::Chip& chip, QWidget* parent = nullptr);
// A wrapping row of chips.
QWidget* chipRow(const QString& objectName, const QString& kind, const QList<UnitDetailView::Chip>& chips,
                 QWidget* parent = nullptr);
// A leader chip ("leaderChip:<name>"): with an id it is framed and runs
// `open` on a click; without one it is greyed and does nothing.
QLabel* leaderChip(const UnitDetailView::LeaderChip& leader, std::function<void()> open, QWidget* parent = nullptr);
// A name in bold on a small tag in the primary background.
QLabel* boldLabel(const QString& text, QWidget* parent = nullptr);
// Plain text in the secondary text colour, wrapping.
QLabel* plainText(const QString& text, const QString& objectName, QWidget* parent = nullptr);
// Marked-up text as escaped rich text at size 12.
QLabel* richText(const QString& markedUp, const QString& objectName, QWidget* parent = nullptr);
// The characteristics block: the header row and one row per stat line.
QWidget* statsBlock(const QList<UnitDetailView::StatsLine>& lines, QWidget* parent = nullptr);
// A weapon section's table: header, then per profile its title, values and chips.
QWidget* weaponTable(const QList<UnitDetailView::WeaponLine>& lines, bool melee, QWidget* parent = nullptr);
// The composition table ("Model Name", "Count", "Points").
QWidget* compositionTable(const QList<UnitDetailView::CompositionRow>& rows, QWidget* parent = nullptr);
// A plain card that cannot collapse, showing a bold text.
QFrame* plainCard(const QString& key, const QString& text, QWidget* parent = nullptr);

} // namespace UnitDetailWidgets
