#pragma once

#include <QFrame>

class OverlayColorDialog;
class QLabel;
class SettingsScreenState;

// The "Video Overlay" card of the settings screen: the server switch, the
// status row, the page addresses with their copy buttons (one, or six in
// separate mode) and the styling controls. Every value and action is the
// state's; the card draws them and forwards edits.
class SettingsOverlayCard : public QFrame {
    Q_OBJECT
public:
    explicit SettingsOverlayCard(SettingsScreenState& state, QWidget* parent = nullptr);

    // The colour dialog open now, or null.
    OverlayColorDialog* openColorDialog() const;

private:
    QWidget* buildUrlRow(const QString& objectName, const QString& caption, QWidget* parent);
    QWidget* buildColorRow(const QString& field, const QString& label, QWidget* parent);
    void pickColor(const QString& field, const QString& label);
    void refresh();
    // The status line's colour, worked out from the theme.
    void paintStatus(QLabel* status) const;

    SettingsScreenState& m_state;
};
