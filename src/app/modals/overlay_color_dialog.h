#pragma once

#include "view_models/color_picker_model.h"
#include "widgets/route_dialog.h"

class ColorWheel;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;

// The colour dialog of the overlay styling: "Pick <label> Color" over a
// scrolling picker (the types Primary, Accent, Custom and Wheel; a palette
// grid with the chosen colour's shades below it, or the wheel with the
// shades of its colour) and the buttons "Cancel" and "OK". Every pick
// becomes the chosen colour; OK reports it.
class OverlayColorDialog : public RouteDialog {
    Q_OBJECT
public:
    OverlayColorDialog(const QString& label, const SettingsRules::RgbaColor& start, QWidget* parent = nullptr,
                       RouteStack& stack = RouteStack::instance());

    const ColorPickerModel& model() const { return m_model; }
    ColorWheel* wheel() const { return m_wheel; }
    QString title() const { return m_title; }

signals:
    // OK was pressed on this colour.
    void colorAccepted(const SettingsRules::RgbaColor& color);

private:
    void showType(ColorPickerModel::Type type);
    void rebuildPalettes();
    void rebuildShades();
    void refreshMarks();

    QString m_title;
    ColorPickerModel m_model;
    QList<QPushButton*> m_typeButtons;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_paletteGrid = nullptr;
    QGridLayout* m_paletteLayout = nullptr;
    QLabel* m_shadeHeading = nullptr;
    QWidget* m_shadeRow = nullptr;
    QHBoxLayout* m_shadeLayout = nullptr;
    ColorWheel* m_wheel = nullptr;
};
