/*
 * Provides the colours that do not change with the theme, each as a function that builds a new
 * QColor on every call. themePreview looks up a theme id in a table of three swatch colours.
 * byName maps a name string to one of the colour functions, so a name and its colour come from a
 * single definition. Both lookup tables are static: they are built on the first call and only read
 * after that.
 */
#include "theme/fixed_colors.h"

#include <QHash>

namespace FixedColors {

// clang-format off
QColor success() { return QColor(0x4C, 0xAF, 0x50); }
QColor warning() { return QColor(0xFF, 0x98, 0x00); }
QColor danger() { return QColor(0xF4, 0x43, 0x36); }
QColor busy() { return QColor(0xA0, 0xA0, 0xA4); }

QColor white() { return QColor(0xFF, 0xFF, 0xFF); }
QColor black() { return QColor(0x00, 0x00, 0x00); }
QColor checker() { return QColor(0xCC, 0xCC, 0xCC); }

QColor printSecondary() { return QColor(0x61, 0x61, 0x61); }
QColor printFrame() { return QColor(0xE0, 0xE0, 0xE0); }

QColor chat() { return QColor(0x58, 0x65, 0xF2); }
QColor chatHover() { return QColor(0x47, 0x52, 0xC4); }
// clang-format on

std::array<QColor, 3> themePreview(const QString& themeId) {
    // Each entry holds three ARGB values with a full alpha byte; QColor::fromRgba below reads them
    // with their alpha.
    static const QHash<QString, std::array<QRgb, 3>> previews{
        {QStringLiteral("standard_dark"), {0xFF121212, 0xFF141318, 0xFF222222}},
        {QStringLiteral("cream"), {0xFFF1E3D3, 0xFFF8F0E8, 0xFFF2D0A9}},
        {QStringLiteral("ocean"), {0xFF0A1419, 0xFF1E2A35, 0xFF2A3A45}},
        {QStringLiteral("berry"), {0xFF2A1A2A, 0xFF3A2A3A, 0xFF4A3A4A}},
        {QStringLiteral("brick"), {0xFF2A1A1A, 0xFF3A1A1A, 0xFF4A2A2A}},
        {QStringLiteral("forest"), {0xFF1A2A1A, 0xFF2A3A2A, 0xFF3A4A3A}},
        {QStringLiteral("cyberpunk"), {0xFF0A0A1A, 0xFF764D5F, 0xFF818A8E}},
        {QStringLiteral("matrix"), {0xFF000000, 0xFF0A0A0A, 0xFF00FF00}},
    };
    // An id missing from the table, such as "sunset", falls back to the "standard_dark" trio.
    const std::array<QRgb, 3> values =
        previews.value(themeId, previews.value(QStringLiteral("standard_dark")));
    return {QColor::fromRgba(values[0]), QColor::fromRgba(values[1]), QColor::fromRgba(values[2])};
}

std::optional<QColor> byName(const QString& name) {
    // Keys match the accessor names exactly, and QString keys compare case by case, so "chatHover"
    // resolves but "chathover" gives nothing.
    static const QHash<QString, QColor (*)()> named{
        {QStringLiteral("success"), &success},       {QStringLiteral("warning"), &warning},
        {QStringLiteral("danger"), &danger},         {QStringLiteral("busy"), &busy},
        {QStringLiteral("white"), &white},           {QStringLiteral("black"), &black},
        {QStringLiteral("checker"), &checker},       {QStringLiteral("printSecondary"), &printSecondary},
        {QStringLiteral("printFrame"), &printFrame}, {QStringLiteral("chat"), &chat},
        {QStringLiteral("chatHover"), &chatHover},
    };
    const auto it = named.constFind(name);
    if (it == named.constEnd())
        return std::nullopt;
    // Calls the stored accessor, so byName("danger") equals danger().
    return (*it)();
}

} // namespace FixedColors
