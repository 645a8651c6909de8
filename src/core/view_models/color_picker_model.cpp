/*
 * Holds the colour picker's state as plain data: a type, a palette index, a shade index, a wheel
 * colour and the chosen RGBA colour. The constructor and setType place the current colour on the
 * palette and shade that hold it exactly, or fall back to the wheel or to no selection. The pick
 * methods then move the indices and pass each choice through choose, which makes the colour
 * opaque. palettes() switches on the type, so both indices only mean something against the current
 * type's list. shades() returns either that palette's list or ten shades derived from the wheel
 * colour.
 */
#include "view_models/color_picker_model.h"

#include <cmath>

namespace {

using Palette = ColorPickerModel::Palette;

// Primary palettes list ten shades, and mainShade 5 indexes the sixth of them, the one pickPalette
// picks.
Palette primary(const char* name, std::initializer_list<uint32_t> shades) {
    return Palette{QString::fromLatin1(name), QList<uint32_t>(shades), 5}; // shade 500
}

// Accent palettes list four shades, and mainShade 1 indexes the second of them.
Palette accent(const char* name, std::initializer_list<uint32_t> shades) {
    return Palette{QString::fromLatin1(name), QList<uint32_t>(shades), 1}; // shade A200
}

// Packs the colour as 0xRRGGBB, masking each channel to its low byte and dropping alpha, so an
// out-of-range channel such as 256 reads as 0.
uint32_t rgbOf(const SettingsRules::RgbaColor& color) {
    return (uint32_t(color.red & 0xFF) << 16) | (uint32_t(color.green & 0xFF) << 8) | uint32_t(color.blue & 0xFF);
}

// `rgb` moved towards `target` by `amount` (0 to 1), each channel rounded.
uint32_t mix(uint32_t rgb, uint32_t target, double amount) {
    // Works per channel at bit offsets 16, 8 and 0. For example, red 0x80 (128) moved towards
    // white 0xFF (255) by 0.5 is 128 + 127 × 0.5 = 191.5, which lround rounds away from zero to
    // 192 (0xC0).
    uint32_t mixed = 0;
    for (int shift : {16, 8, 0}) {
        const double from = double((rgb >> shift) & 0xFF);
        const double to = double((target >> shift) & 0xFF);
        mixed |= uint32_t(std::lround(from + (to - from) * amount)) << shift;
    }
    return mixed;
}

// The palette and shade of `palettes` that hold `rgb` exactly, or -1s.
std::pair<int, int> find(const QList<Palette>& palettes, uint32_t rgb) {
    // Palettes are searched in order and the first exact match wins, so a value repeated across
    // palettes resolves to the earlier palette and to its first shade holding it.
    for (int p = 0; p < palettes.size(); ++p) {
        const int shade = int(palettes[p].shades.indexOf(rgb));
        if (shade >= 0)
            return {p, shade};
    }
    return {-1, -1};
}

// Shared empty list for types without palettes, so palettes() can return a reference that outlives
// the call.
const QList<Palette> kNoPalettes;

} // namespace

// Every enumerator has a case; the trailing empty string only covers a value outside the
// enumeration.
QString ColorPickerModel::typeLabel(Type type) {
    switch (type) {
    case Type::primary:
        return QStringLiteral("Primary");
    case Type::accent:
        return QStringLiteral("Accent");
    case Type::blackWhite:
        return QStringLiteral("Black & White");
    case Type::primaryAndAccent:
        return QStringLiteral("Primary & Accent");
    case Type::custom:
        return QStringLiteral("Custom");
    case Type::option:
        return QStringLiteral("Option");
    case Type::wheel:
        return QStringLiteral("Wheel");
    }
    return QString();
}

// Black & White, Primary & Accent and Option have labels but are not in this list.
const QList<ColorPickerModel::Type>& ColorPickerModel::offeredTypes() {
    static const QList<Type> types{Type::primary, Type::accent, Type::custom, Type::wheel};
    return types;
}

const QList<ColorPickerModel::Palette>& ColorPickerModel::primaryPalettes() {
    // Shades 50, 100, 200, ..., 900 of the Material colours.
    static const QList<Palette> palettes{
        primary("Red", {0xFFEBEE, 0xFFCDD2, 0xEF9A9A, 0xE57373, 0xEF5350, 0xF44336, 0xE53935, 0xD32F2F, 0xC62828,
                        0xB71C1C}),
        primary("Pink", {0xFCE4EC, 0xF8BBD0, 0xF48FB1, 0xF06292, 0xEC407A, 0xE91E63, 0xD81B60, 0xC2185B, 0xAD1457,
                         0x880E4F}),
        primary("Purple", {0xF3E5F5, 0xE1BEE7, 0xCE93D8, 0xBA68C8, 0xAB47BC, 0x9C27B0, 0x8E24AA, 0x7B1FA2, 0x6A1B9A,
                           0x4A148C}),
        primary("Deep Purple", {0xEDE7F6, 0xD1C4E9, 0xB39DDB, 0x9575CD, 0x7E57C2, 0x673AB7, 0x5E35B1, 0x512DA8,
                                0x4527A0, 0x311B92}),
        primary("Indigo", {0xE8EAF6, 0xC5CAE9, 0x9FA8DA, 0x7986CB, 0x5C6BC0, 0x3F51B5, 0x3949AB, 0x303F9F, 0x283593,
                           0x1A237E}),
        primary("Blue", {0xE3F2FD, 0xBBDEFB, 0x90CAF9, 0x64B5F6, 0x42A5F5, 0x2196F3, 0x1E88E5, 0x1976D2, 0x1565C0,
                         0x0D47A1}),
        primary("Light Blue", {0xE1F5FE, 0xB3E5FC, 0x81D4FA, 0x4FC3F7, 0x29B6F6, 0x03A9F4, 0x039BE5, 0x0288D1,
                               0x0277BD, 0x01579B}),
        primary("Cyan", {0xE0F7FA, 0xB2EBF2, 0x80DEEA, 0x4DD0E1, 0x26C6DA, 0x00BCD4, 0x00ACC1, 0x0097A7, 0x00838F,
                         0x006064}),
        primary("Teal", {0xE0F2F1, 0xB2DFDB, 0x80CBC4, 0x4DB6AC, 0x26A69A, 0x009688, 0x00897B, 0x00796B, 0x00695C,
                         0x004D40}),
        primary("Green", {0xE8F5E9, 0xC8E6C9, 0xA5D6A7, 0x81C784, 0x66BB6A, 0x4CAF50, 0x43A047, 0x388E3C, 0x2E7D32,
                          0x1B5E20}),
        primary("Light Green", {0xF1F8E9, 0xDCEDC8, 0xC5E1A5, 0xAED581, 0x9CCC65, 0x8BC34A, 0x7CB342, 0x689F38,
                                0x558B2F, 0x33691E}),
        primary("Lime", {0xF9FBE7, 0xF0F4C3, 0xE6EE9C, 0xDCE775, 0xD4E157, 0xCDDC39, 0xC0CA33, 0xAFB42B, 0x9E9D24,
                         0x827717}),
        primary("Yellow", {0xFFFDE7, 0xFFF9C4, 0xFFF59D, 0xFFF176, 0xFFEE58, 0xFFEB3B, 0xFDD835, 0xFBC02D, 0xF9A825,
                           0xF57F17}),
        primary("Amber", {0xFFF8E1, 0xFFECB3, 0xFFE082, 0xFFD54F, 0xFFCA28, 0xFFC107, 0xFFB300, 0xFFA000, 0xFF8F00,
                          0xFF6F00}),
        primary("Orange", {0xFFF3E0, 0xFFE0B2, 0xFFCC80, 0xFFB74D, 0xFFA726, 0xFF9800, 0xFB8C00, 0xF57C00, 0xEF6C00,
                           0xE65100}),
        primary("Deep Orange", {0xFBE9E7, 0xFFCCBC, 0xFFAB91, 0xFF8A65, 0xFF7043, 0xFF5722, 0xF4511E, 0xE64A19,
                                0xD84315, 0xBF360C}),
        primary("Brown", {0xEFEBE9, 0xD7CCC8, 0xBCAAA4, 0xA1887F, 0x8D6E63, 0x795548, 0x6D4C41, 0x5D4037, 0x4E342E,
                          0x3E2723}),
        primary("Grey", {0xFAFAFA, 0xF5F5F5, 0xEEEEEE, 0xE0E0E0, 0xBDBDBD, 0x9E9E9E, 0x757575, 0x616161, 0x424242,
                         0x212121}),
        primary("Blue Grey", {0xECEFF1, 0xCFD8DC, 0xB0BEC5, 0x90A4AE, 0x78909C, 0x607D8B, 0x546E7A, 0x455A64,
                              0x37474F, 0x263238}),
    };
    return palettes;
}

const QList<ColorPickerModel::Palette>& ColorPickerModel::accentPalettes() {
    // Shades A100, A200, A400 and A700.
    static const QList<Palette> palettes{
        accent("Red", {0xFF8A80, 0xFF5252, 0xFF1744, 0xD50000}),
        accent("Pink", {0xFF80AB, 0xFF4081, 0xF50057, 0xC51162}),
        accent("Purple", {0xEA80FC, 0xE040FB, 0xD500F9, 0xAA00FF}),
        accent("Deep Purple", {0xB388FF, 0x7C4DFF, 0x651FFF, 0x6200EA}),
        accent("Indigo", {0x8C9EFF, 0x536DFE, 0x3D5AFE, 0x304FFE}),
        accent("Blue", {0x82B1FF, 0x448AFF, 0x2979FF, 0x2962FF}),
        accent("Light Blue", {0x80D8FF, 0x40C4FF, 0x00B0FF, 0x0091EA}),
        accent("Cyan", {0x84FFFF, 0x18FFFF, 0x00E5FF, 0x00B8D4}),
        accent("Teal", {0xA7FFEB, 0x64FFDA, 0x1DE9B6, 0x00BFA5}),
        accent("Green", {0xB9F6CA, 0x69F0AE, 0x00E676, 0x00C853}),
        accent("Light Green", {0xCCFF90, 0xB2FF59, 0x76FF03, 0x64DD17}),
        accent("Lime", {0xF4FF81, 0xEEFF41, 0xC6FF00, 0xAEEA00}),
        accent("Yellow", {0xFFFF8D, 0xFFFF00, 0xFFEA00, 0xFFD600}),
        accent("Amber", {0xFFE57F, 0xFFD740, 0xFFC400, 0xFFAB00}),
        accent("Orange", {0xFFD180, 0xFFAB40, 0xFF9100, 0xFF6D00}),
        accent("Deep Orange", {0xFF9E80, 0xFF6E40, 0xFF3D00, 0xDD2C00}),
    };
    return palettes;
}

// Builds five tints towards white (90% down to 20%), then the colour itself masked to 24 bits at
// index 5, then four shades towards black (15% to 60%): ten entries, lightest first. For 0x808080
// the first tint is 128 + 127 × 0.9 = 242.3 per channel, which rounds to 242 (0xF2).
QList<uint32_t> ColorPickerModel::shadesOf(uint32_t rgb) {
    QList<uint32_t> shades;
    for (double toWhite : {0.9, 0.75, 0.6, 0.4, 0.2})
        shades << mix(rgb, 0xFFFFFF, toWhite);
    shades << (rgb & 0xFFFFFF);
    for (double toBlack : {0.15, 0.3, 0.45, 0.6})
        shades << mix(rgb, 0x000000, toBlack);
    return shades;
}

// The wheel colour starts at the start colour in every case, so switching to the wheel later shows
// it. Only an opaque colour is matched, primary first and then accent, and a match leaves m_type
// set to the type that matched.
ColorPickerModel::ColorPickerModel(const RgbaColor& start) : m_wheelColor(rgbOf(start)), m_chosen(start) {
    if (start.alpha == 255) {
        for (Type type : {Type::primary, Type::accent}) {
            // m_type is set before find because palettes() reads it to decide which list to
            // search.
            m_type = type;
            const auto [palette, shade] = find(palettes(), rgbOf(start));
            if (palette >= 0) {
                m_paletteIndex = palette;
                m_shadeIndex = shade;
                return;
            }
        }
    }
    // Reached with no exact match or a translucent start. On the wheel, index 5 is the colour
    // itself in shadesOf, so an opaque start shows as picked and a translucent one leaves no shade
    // picked.
    m_type = Type::wheel;
    m_shadeIndex = start.alpha == 255 ? 5 : -1;
}

// Recomputes both indices from the chosen colour instead of keeping the old ones, because an index
// into one type's palettes means nothing in another's. For Custom, palettes() is empty, so both
// indices become -1.
void ColorPickerModel::setType(Type type) {
    m_type = type;
    if (type == Type::wheel) {
        // The wheel rebuilds its shades from the chosen colour with its alpha dropped.
        m_wheelColor = rgbOf(m_chosen);
        m_paletteIndex = -1;
        m_shadeIndex = m_chosen.alpha == 255 ? 5 : -1;
        return;
    }
    const auto [palette, shade] = m_chosen.alpha == 255 ? find(palettes(), rgbOf(m_chosen)) : std::pair{-1, -1};
    m_paletteIndex = palette;
    m_shadeIndex = shade;
}

const QList<ColorPickerModel::Palette>& ColorPickerModel::palettes() const {
    switch (m_type) {
    case Type::primary:
        return primaryPalettes();
    case Type::accent:
        return accentPalettes();
    default:
        return kNoPalettes;
    }
}

QList<uint32_t> ColorPickerModel::shades() const {
    if (m_type == Type::wheel)
        return shadesOf(m_wheelColor);
    const QList<Palette>& all = palettes();
    // Guards against -1 and against an index left over from a longer list, returning no shades.
    if (m_paletteIndex < 0 || m_paletteIndex >= all.size())
        return {};
    return all[m_paletteIndex].shades;
}

void ColorPickerModel::pickPalette(int index) {
    const QList<Palette>& all = palettes();
    // Out-of-range indices are ignored with nothing changed. Any index counts as out of range
    // while the type has no palettes.
    if (index < 0 || index >= all.size())
        return;
    m_paletteIndex = index;
    m_shadeIndex = all[index].mainShade;
    // Relies on mainShade being a valid index into the palette's shades. This holds for the
    // primary (5 of 10) and accent (1 of 4) lists built above.
    choose(all[index].shades[m_shadeIndex]);
}

void ColorPickerModel::pickShade(int index) {
    // Takes the current list first, so the index is checked against the same shades it picks from.
    // For the wheel these shades are recomputed from m_wheelColor.
    const QList<uint32_t> offered = shades();
    if (index < 0 || index >= offered.size())
        return;
    m_shadeIndex = index;
    choose(offered[index]);
}

void ColorPickerModel::pickWheelColor(uint32_t rgb) {
    // Alpha bits are masked off, and the shade index is set to 5, where shadesOf places the colour
    // itself, so the new colour shows as picked among its own shades. The type is not changed
    // here.
    m_wheelColor = rgb & 0xFFFFFF;
    m_shadeIndex = 5;
    choose(m_wheelColor);
}

void ColorPickerModel::choose(uint32_t rgb) {
    // Unpacks 0xRRGGBB into channels and forces alpha to 255, so any pick replaces a translucent
    // start with an opaque colour.
    m_chosen = RgbaColor{int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF), 255};
}
