#pragma once

#include "view_models/settings_rules.h"

#include <QList>
#include <QString>

#include <cstdint>

// The colour picker of the overlay styling: the Material palettes (primary
// colours with ten shades, accent colours with four), a custom type with no
// swatches of its own, and a colour wheel. The model holds what is chosen;
// the dialog draws it and forwards picks.
class ColorPickerModel {
public:
    using RgbaColor = SettingsRules::RgbaColor;

    enum class Type { primary, accent, blackWhite, primaryAndAccent, custom, option, wheel };

    // A palette colour: its swatch in the grid is `shades[mainShade]`.
    struct Palette {
        QString name;
        QList<uint32_t> shades; // 0xRRGGBB, lightest first
        int mainShade = 0;
    };

    // The label of each type ("Primary", "Accent", "Black & White",
    // "Primary & Accent", "Custom", "Option", "Wheel").
    static QString typeLabel(Type type);
    // The types offered, in order: Primary, Accent, Custom and Wheel.
    static const QList<Type>& offeredTypes();
    // The 19 primary colours (red to blue grey) and the 16 accent colours.
    static const QList<Palette>& primaryPalettes();
    static const QList<Palette>& accentPalettes();
    // Ten shades of any colour, lightest first, the colour itself sixth.
    static QList<uint32_t> shadesOf(uint32_t rgb);

    // Starts at `start`: on the palette and shade that hold it exactly (an
    // opaque colour), else on the wheel.
    explicit ColorPickerModel(const RgbaColor& start);

    Type type() const { return m_type; }
    void setType(Type type);
    // The palettes of the current type (none for Custom and Wheel).
    const QList<Palette>& palettes() const;
    // The palette picked in the current type's grid (-1: none).
    int paletteIndex() const { return m_paletteIndex; }
    // The shades offered under the grid or the wheel (the chosen palette's,
    // or the wheel colour's), and the one picked (-1: none).
    QList<uint32_t> shades() const;
    int shadeIndex() const { return m_shadeIndex; }

    // A palette colour of the current type: chosen with its main shade.
    void pickPalette(int index);
    // One of `shades()`.
    void pickShade(int index);
    // A colour of the wheel (opaque): it and its shades become current.
    void pickWheelColor(uint32_t rgb);

    // The colour every pick so far has come to (the start until a pick).
    const RgbaColor& chosen() const { return m_chosen; }
    // The colour the wheel shows and builds its shades from.
    uint32_t wheelColor() const { return m_wheelColor; }

private:
    void choose(uint32_t rgb);

    Type m_type = Type::wheel;
    int m_paletteIndex = -1;
    int m_shadeIndex = -1;
    uint32_t m_wheelColor = 0;
    RgbaColor m_chosen;
};
