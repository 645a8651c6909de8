#pragma once

#include "models/profile_grouping.h"
#include "models/selection_node.h"
#include "view_models/unit_card_view.h"
#include "widgets/unit_card_host.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class ExpansionState;
class ExpansionTile;
class QBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

// The card of one unit on the game-day view: a top-level selection or a
// merged unit (which the card keeps a copy of; its children stay the
// roster's). Collapsed it shows the header: the name, the reference,
// calculator (only with weapons) and killed buttons, the points badge and the
// sub-selection lines; one row when the window is 350 pixels wide or more,
// stacked below. Expanded it adds the profile tables, the notes box and the
// host's counters box. The card keeps no state: it reads the view through
// its UnitCardHost when built and forwards every tap.
//
// Names: "unitCard:<id>" around an ExpansionTile keyed "selection_<id>";
// "unitName", "referenceButton", "calculatorButton", "killedButton",
// "pointsLabel", "subSelections" with "subSelectionLine"s, "notesBox",
// "profileTable:<title>". The "headerMode" property is "row" or "stacked".
class UnitCard : public QWidget {
    Q_OBJECT
public:
    // Narrower windows stack the header.
    static constexpr int kRowHeaderMinWidth = 350;

    UnitCard(const SelectionNodeView& unit, UnitCardHost& host, QWidget* parent = nullptr);
    ~UnitCard() override;

    // The card of a selection: a unit card, a detachment card (a selection
    // whose name holds "Detachment") or null for a detachment without rules.
    static QWidget* build(const SelectionNodeView& unit, UnitCardHost& host, QWidget* parent = nullptr);

    // Shows what the host says now: the header (killed button, use marks of
    // the sub-selection lines), and the body when it was built. The card, its
    // tile and its open state stay; when only use marks and controls changed
    // (a use tap) they are set in place, else the header and body are rebuilt.
    void refresh();
    // The header only (a killed toggle).
    void refreshHeader() { buildHeader(); }

    SelectionNodeView unit() const;
    const GroupedProfiles& grouped() const { return m_grouped; }
    ExpansionTile* tile() const { return m_tile; }
    bool isStacked() const { return m_stacked; }

signals:
    // The calculator button was pressed: "/mathhammer" was asked for with the
    // unit's hand-over (MathhammerHandOver::routeArguments; a merged unit's id,
    // name, entry path and number), unless the calculator is already open.
    void calculatorRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildHeader();
    // When there is a header and its killed mark and points text are still
    // the unit's (the only parts of it compared), brings the sub-selection
    // lines up to date in place and answers true: the lines shown keep their
    // places and take the new texts, lines are added or dropped at the end,
    // and the box holding them comes or goes with them. Otherwise it changes
    // nothing and answers false (the caller then builds the header again).
    bool showHeaderLines();
    // The box of the sub-selection lines, and one line more in it.
    static QWidget* makeLinesBox(QWidget* parent);
    QLabel* addLine(const QString& text);
    void buildBody(QVBoxLayout* layout);
    // The body's profile tables as the host's use counts give them now.
    QList<UnitCardView::ProfileTableModel> profileTables() const;
    // Shows the use marks and controls in the built body's tables when only
    // those changed; false otherwise.
    bool showBodyUses();
    void updateHeaderMode();
    void watchWindow();
    void openReference();
    void openCalculator();
    void toggleKilled();

    UnitCardHost& m_host;
    const Selection* m_selection = nullptr;
    std::optional<MergedUnit> m_merged;
    GroupedProfiles m_grouped;
    ExpansionState* m_expansion = nullptr;
    ExpansionTile* m_tile = nullptr;
    QWidget* m_header = nullptr;
    // What the header shows (kept to update its lines in place).
    QWidget* m_lines = nullptr;
    // The header column the lines box stands in (second, below the name).
    QBoxLayout* m_linesColumn = nullptr;
    QList<QLabel*> m_lineLabels;
    bool m_headerKilled = false;
    QString m_headerPoints;
    bool m_stacked = false;
    bool m_headerBuilt = false;
    QPointer<QWidget> m_watchedWindow;
};

// The plain card of a detachment selection: its nested rules, each name in
// bold above its marked-up description; collapsed at first.
class DetachmentCard : public QWidget {
    Q_OBJECT
public:
    DetachmentCard(const SelectionNodeView& unit, const SharedList<Rule>& rules, QWidget* parent = nullptr);
    ExpansionTile* tile() const { return m_tile; }

private:
    ExpansionState* m_expansion;
    ExpansionTile* m_tile;
};
