#pragma once

#include "view_models/set_opponent_dialog_state.h"
#include "widgets/route_dialog.h"

#include <QPointer>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QWidget;
class ViewRosterState;

// The game-day view's "Set Opponent" dialog over a fresh
// SetOpponentDialogState: the two mode buttons ("Import from Share Code",
// "Select Faction & Detachment"; the current one on an accent background),
// then either the id field with its hint and guidance and, while importing,
// a progress indicator with "Importing list...", or the faction drop-down
// (a progress indicator while the factions load) and, once a faction is
// chosen, the detachment drop-down; then "Cancel" and "Import" / "Confirm".
// While an import or confirmation runs, the mode buttons and the second
// button are disabled.
class SetOpponentModal : public RouteDialog {
    Q_OBJECT
public:
    static constexpr QLatin1String kTitle{"Set Opponent"};
    static constexpr int kContentHeight = 400;

    explicit SetOpponentModal(ViewRosterState& view, QWidget* parent = nullptr,
                              RouteStack& stack = RouteStack::instance());

    // Opens a new dialog as a route over `parent`; it deletes itself when closed.
    static SetOpponentModal* open(QWidget* parent, ViewRosterState& view);

    SetOpponentDialogState& dialogState() const { return *m_state; }
    QPushButton* shareCodeModeButton() const { return m_shareCodeMode; }
    QPushButton* factionModeButton() const { return m_factionMode; }
    QLineEdit* idField() const { return m_idField; }
    QComboBox* factionBox() const { return m_factionBox; }
    QComboBox* detachmentBox() const { return m_detachmentBox; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* submitButton() const { return m_submitButton; }

private:
    void refresh();
    void styleModeButton(QPushButton* button, bool selected);

    SetOpponentDialogState* m_state;
    QWidget* m_content = nullptr;
    QScrollArea* m_scroll = nullptr;
    QPushButton* m_shareCodeMode = nullptr;
    QPushButton* m_factionMode = nullptr;
    QWidget* m_sharePanel = nullptr;
    QLineEdit* m_idField = nullptr;
    QWidget* m_importProgress = nullptr;
    QWidget* m_factionPanel = nullptr;
    QWidget* m_factionsLoading = nullptr;
    QComboBox* m_factionBox = nullptr;
    QComboBox* m_detachmentBox = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_submitButton = nullptr;
};
