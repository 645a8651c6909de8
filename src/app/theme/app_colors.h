#pragma once

#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

// The 34 named colours of the palette, in field order.
// clang-format off
#define VANTREL_APP_COLORS(X) \
    X(primaryBackground) X(secondaryBackground) X(cardBackground) X(cardBorder) \
    X(secondaryCardBackground) X(secondaryCardBorder) X(primaryText) X(secondaryText) X(darkText) \
    X(listItemBackground) X(listItemBorder) X(modalBackground) X(gray) X(darkBackground) \
    X(dropdownBackground) X(rosterEditorBackground) X(errorBackground) X(errorText) \
    X(pointsBackground) X(pointsBackgroundAlt) X(tooltipBackground) X(tooltipBorder) X(tooltipText) \
    X(shadowColor) X(lightShadowColor) X(chipBackground) X(accentColor) X(opponentTurnStratagem) \
    X(eitherPlayerStratagem) X(yourTurnStratagem) X(mutedText) X(primaryTextWithOpacity30) \
    X(primaryTextWithOpacity10) X(secondaryTextWithOpacity30)
// clang-format on

// The one colour palette of the interface. Exactly one palette is current; a
// theme change replaces it whole and tells the shell, which restyles every
// open widget. Views read the colours through the getters (or through the
// application style sheet built from them) and never keep a copy.
class AppColors {
public:
    enum class Role {
#define VANTREL_APP_COLOR_ENUM(name) name,
        VANTREL_APP_COLORS(VANTREL_APP_COLOR_ENUM)
#undef VANTREL_APP_COLOR_ENUM
    };
    static constexpr int kColorCount = 34;
    static_assert(int(Role::secondaryTextWithOpacity30) + 1 == kColorCount);
    using Palette = std::array<QRgb, kColorCount>;

    // clang-format off
#define VANTREL_APP_COLOR_GETTER(name) static QColor name() { return color(Role::name); }
    // clang-format on
    VANTREL_APP_COLORS(VANTREL_APP_COLOR_GETTER)
#undef VANTREL_APP_COLOR_GETTER

    static QColor color(Role role);
    static QRgb rgba(Role role) {
        return current()[int(role)];
    }
    static const Palette& current();
    static QList<Role> roles();
    static QString roleName(Role role);
    static std::optional<Role> roleByName(const QString& name);

    // The id of the current theme ("standard_dark" until another is applied).
    static QString currentThemeName();
    static bool isCreamTheme() {
        return currentThemeName() == QStringLiteral("cream");
    }
    // The eight theme ids.
    static QStringList themeIds();
    // The palette of a theme, without applying it.
    static Palette paletteOf(const QString& themeId);

    // Switches to the theme `themeId` (compared exactly; any other text gives
    // "standard_dark") and stores the id unchanged under "selected_theme".
    static void applyTheme(const QString& themeId);
    // Switches to the stored theme without storing it again.
    static QCoro::Task<> loadSavedTheme();

    static void setDarkTheme();
    static void setCreamTheme();
    static void setOceanTheme();
    static void setBerryTheme();
    static void setBrickTheme();
    static void setForestTheme();
    static void setCyberpunkTheme();
    static void setMatrixTheme();

    // Replaces the one callback told of every theme change (the shell's).
    static void registerThemeChangeCallback(std::function<void()> callback);

private:
    static void selectTheme(const QString& themeId);
    static void setTheme(int index);
};
