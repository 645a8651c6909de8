/*
 * Holds the eight built-in themes and the one current palette, and switches between them. Each
 * theme lists its chosen base colours. buildPalette copies those into the roles of the same names
 * and derives the shadow and translucent-text roles, so a palette has a value for every one of the
 * 34 roles. setTheme is the single point where the shared State changes: it rebuilds the palette,
 * records the theme id and then calls the registered callback. applyTheme, loadSavedTheme and the
 * per-theme setters each turn an id or constant into a table index and go through setTheme.
 */
#include "theme/app_colors.h"

#include "platform/async.h"
#include "utils/storage_utils.h"

namespace {

// The colours a theme chooses; the rest are derived (see buildPalette).
// clang-format off
#define VANTREL_THEME_BASE_COLORS(X) \
    X(primaryBackground) X(secondaryBackground) X(cardBackground) X(cardBorder) \
    X(secondaryCardBackground) X(secondaryCardBorder) X(primaryText) X(secondaryText) X(darkText) \
    X(listItemBackground) X(listItemBorder) X(modalBackground) X(gray) X(darkBackground) \
    X(dropdownBackground) X(rosterEditorBackground) X(errorBackground) X(errorText) \
    X(pointsBackground) X(pointsBackgroundAlt) X(tooltipBackground) X(tooltipBorder) X(tooltipText) \
    X(chipBackground) X(accentColor) X(opponentTurnStratagem) X(eitherPlayerStratagem) \
    X(yourTurnStratagem) X(mutedText)
// clang-format on

struct ThemeBase {
// Expands to one QRgb field per base colour, in the macro's order. The designated initialisers in
// themes() must name the fields in this same order, with shadowBase last, or the table does not
// compile.
#define VANTREL_THEME_FIELD(name) QRgb name;
    VANTREL_THEME_BASE_COLORS(VANTREL_THEME_FIELD)
#undef VANTREL_THEME_FIELD
    // The colour of shadows, before their alpha is applied.
    QRgb shadowBase;
};

// Pairs a theme's id, the exact text that indexOf compares and applyTheme saves, with its base
// colours.
struct ThemeDefinition {
    QString id;
    ThemeBase base;
};

// In the order of the theme setters: standard dark first.
const std::array<ThemeDefinition, 8>& themes() {
    // Built once on first call and kept for the program's life. An entry's position is its index
    // for setTheme, so kStandardDark and kCream below must stay the positions of "standard_dark"
    // and "cream".
    static const std::array<ThemeDefinition, 8> table{{
        {QStringLiteral("standard_dark"),
         {.primaryBackground = 0xFF121212,
          .secondaryBackground = 0xFF1A1A1A,
          .cardBackground = 0xFF141318,
          .cardBorder = 0xFF1D1C22,
          .secondaryCardBackground = 0xFF222222,
          .secondaryCardBorder = 0xFF292929,
          .primaryText = 0xFFF5F5F5,
          .secondaryText = 0xFFE0E0E0,
          .darkText = 0xFF121212,
          .listItemBackground = 0xFFCCCCCC,
          .listItemBorder = 0xFFE0E0E0,
          .modalBackground = 0xFF222222,
          .gray = 0xFFD0D0D0,
          .darkBackground = 0xFF1A1A1A,
          .dropdownBackground = 0xFF222222,
          .rosterEditorBackground = 0xFF232323,
          .errorBackground = 0xFF391111,
          .errorText = 0xFFFF5252,
          .pointsBackground = 0xFFCACACA,
          .pointsBackgroundAlt = 0xFFAAAAAA,
          .tooltipBackground = 0xFF2A2A2A,
          .tooltipBorder = 0xFF383838,
          .tooltipText = 0xFFF5F5F5,
          .chipBackground = 0xFFD6D6D6,
          .accentColor = 0xFF255063,
          .opponentTurnStratagem = 0xFF6A2A2D,
          .eitherPlayerStratagem = 0xFF25634C,
          .yourTurnStratagem = 0xFF255063,
          .mutedText = 0xFF757575,
          .shadowBase = 0xFF000000}},
        {QStringLiteral("cream"),
         {.primaryBackground = 0xFFF1E3D3,
          .secondaryBackground = 0xFFD4B89A,
          .cardBackground = 0xFFF5E8D8,
          .cardBorder = 0xFFD8C8B8,
          .secondaryCardBackground = 0xFFF2D0A9,
          .secondaryCardBorder = 0xFFE0C099,
          .primaryText = 0xFF1A1A1A,
          .secondaryText = 0xFF3A3A3A,
          .darkText = 0xFF1A1A1A,
          .listItemBackground = 0xFFF2D0A9,
          .listItemBorder = 0xFFE0C099,
          .modalBackground = 0xFFF5E8D8,
          .gray = 0xFF6B6B6B,
          .darkBackground = 0xFFD4B89A,
          .dropdownBackground = 0xFFF5E8D8,
          .rosterEditorBackground = 0xFFF1E3D3,
          .errorBackground = 0xFFF5E0E0,
          .errorText = 0xFFB71C1C,
          .pointsBackground = 0xFF99C1B9,
          .pointsBackgroundAlt = 0xFF8EB3AB,
          .tooltipBackground = 0xFFD4B89A,
          .tooltipBorder = 0xFFC4A88A,
          .tooltipText = 0xFF1A1A1A,
          .chipBackground = 0xFFD88C9A,
          .accentColor = 0xFF8E7DBE,
          .opponentTurnStratagem = 0xFF9F4D52,
          .eitherPlayerStratagem = 0xFF3B9A76,
          .yourTurnStratagem = 0xFF3B7A9A,
          .mutedText = 0xFF5A5A5A,
          .shadowBase = 0xFF1A1A1A}},
        {QStringLiteral("ocean"),
         {.primaryBackground = 0xFF0A1419,
          .secondaryBackground = 0xFF1A2A35,
          .cardBackground = 0xFF1E2A35,
          .cardBorder = 0xFF2A3A45,
          .secondaryCardBackground = 0xFF2A3A45,
          .secondaryCardBorder = 0xFF3A4A55,
          .primaryText = 0xFFE8F4F8,
          .secondaryText = 0xFFB8D4E0,
          .darkText = 0xFF0A1419,
          .listItemBackground = 0xFF9AC0D8,
          .listItemBorder = 0xFF689EC0,
          .modalBackground = 0xFF2A3A45,
          .gray = 0xFF7BA4C0,
          .darkBackground = 0xFF1A2A35,
          .dropdownBackground = 0xFF3A5A75,
          .rosterEditorBackground = 0xFF2A3A45,
          .errorBackground = 0xFF391111,
          .errorText = 0xFFFF5252,
          .pointsBackground = 0xFFAAAAAA,
          .pointsBackgroundAlt = 0xFFAAAAAA,
          .tooltipBackground = 0xFF3A4A55,
          .tooltipBorder = 0xFF4A5A65,
          .tooltipText = 0xFFE8F4F8,
          .chipBackground = 0xFFD6D6D6,
          .accentColor = 0xFF9AC0D8,
          .opponentTurnStratagem = 0xFF6A2A2D,
          .eitherPlayerStratagem = 0xFF25634C,
          .yourTurnStratagem = 0xFF255063,
          .mutedText = 0xFF757575,
          .shadowBase = 0xFF0A1419}},
        {QStringLiteral("berry"),
         {.primaryBackground = 0xFF2A1A2A,
          .secondaryBackground = 0xFF3A2A3A,
          .cardBackground = 0xFF3A2A3A,
          .cardBorder = 0xFF4A3A4A,
          .secondaryCardBackground = 0xFF4A3A4A,
          .secondaryCardBorder = 0xFF5A4A5A,
          .primaryText = 0xFFD4DCCD,
          .secondaryText = 0xFFEFAAC4,
          .darkText = 0xFF2A1A2A,
          .listItemBackground = 0xFFCC92A9,
          .listItemBorder = 0xFFBD939C,
          .modalBackground = 0xFF3A2A3A,
          .gray = 0xFF8B919E,
          .darkBackground = 0xFF2A1A2A,
          .dropdownBackground = 0xFF4A3A4A,
          .rosterEditorBackground = 0xFF3A2A3A,
          .errorBackground = 0xFF391111,
          .errorText = 0xFFFF5252,
          .pointsBackground = 0xFFAAAAAA,
          .pointsBackgroundAlt = 0xFFAAAAAA,
          .tooltipBackground = 0xFF4A3A4A,
          .tooltipBorder = 0xFF5A4A5A,
          .tooltipText = 0xFFD4DCCD,
          .chipBackground = 0xFFD6D6D6,
          .accentColor = 0xFFCC92A9,
          .opponentTurnStratagem = 0xFF6A2A2D,
          .eitherPlayerStratagem = 0xFF25634C,
          .yourTurnStratagem = 0xFF255063,
          .mutedText = 0xFF757575,
          .shadowBase = 0xFF2A1A2A}},
        {QStringLiteral("brick"),
         {.primaryBackground = 0xFF2A1A1A,
          .secondaryBackground = 0xFF3A1A1A,
          .cardBackground = 0xFF3A1A1A,
          .cardBorder = 0xFF4A2A2A,
          .secondaryCardBackground = 0xFF4A2A2A,
          .secondaryCardBorder = 0xFF5A3A3A,
          .primaryText = 0xFFF8F0E8,
          .secondaryText = 0xFFE0C8B8,
          .darkText = 0xFF2A1A1A,
          .listItemBackground = 0xFFE6A98D,
          .listItemBorder = 0xFFB0A47B,
          .modalBackground = 0xFF3A1A1A,
          .gray = 0xFFB0A47B,
          .darkBackground = 0xFF2A1A1A,
          .dropdownBackground = 0xFF4A2A2A,
          .rosterEditorBackground = 0xFF3A1A1A,
          .errorBackground = 0xFF391111,
          .errorText = 0xFFFF5252,
          .pointsBackground = 0xFFAAAAAA,
          .pointsBackgroundAlt = 0xFFAAAAAA,
          .tooltipBackground = 0xFF4A2A2A,
          .tooltipBorder = 0xFF5A3A3A,
          .tooltipText = 0xFFF8F0E8,
          .chipBackground = 0xFFD6D6D6,
          .accentColor = 0xFFE6A98D,
          .opponentTurnStratagem = 0xFF6A2A2D,
          .eitherPlayerStratagem = 0xFF25634C,
          .yourTurnStratagem = 0xFF255063,
          .mutedText = 0xFF757575,
          .shadowBase = 0xFF2A1A1A}},
        {QStringLiteral("forest"),
         {.primaryBackground = 0xFF1A2A1A,
          .secondaryBackground = 0xFF2A3A2A,
          .cardBackground = 0xFF2A3A2A,
          .cardBorder = 0xFF3A4A3A,
          .secondaryCardBackground = 0xFF3A4A3A,
          .secondaryCardBorder = 0xFF4A5A4A,
          .primaryText = 0xFFF8F0E8,
          .secondaryText = 0xFFE0C8B8,
          .darkText = 0xFF1A2A1A,
          .listItemBackground = 0xFFCFA379,
          .listItemBorder = 0xFFB69877,
          .modalBackground = 0xFF2A3A2A,
          .gray = 0xFFB0A47B,
          .darkBackground = 0xFF1A2A1A,
          .dropdownBackground = 0xFF3A4A3A,
          .rosterEditorBackground = 0xFF2A3A2A,
          .errorBackground = 0xFF391111,
          .errorText = 0xFFFF5252,
          .pointsBackground = 0xFFAAAAAA,
          .pointsBackgroundAlt = 0xFFAAAAAA,
          .tooltipBackground = 0xFF3A4A3A,
          .tooltipBorder = 0xFF4A5A4A,
          .tooltipText = 0xFFF8F0E8,
          .chipBackground = 0xFFD6D6D6,
          .accentColor = 0xFFCFA379,
          .opponentTurnStratagem = 0xFF6A2A2D,
          .eitherPlayerStratagem = 0xFF25634C,
          .yourTurnStratagem = 0xFF255063,
          .mutedText = 0xFF757575,
          .shadowBase = 0xFF1A2A1A}},
        {QStringLiteral("cyberpunk"),
         {.primaryBackground = 0xFF0A0A1A,
          .secondaryBackground = 0xFF1A0A2A,
          .cardBackground = 0xFF764D5F,
          .cardBorder = 0xFF4B2B61,
          .secondaryCardBackground = 0xFF7D6B89,
          .secondaryCardBorder = 0xFF8973A0,
          .primaryText = 0xFFF8F0E8,
          .secondaryText = 0xFF718489,
          .darkText = 0xFF0A0A1A,
          .listItemBackground = 0xFFBAC3C7,
          .listItemBorder = 0xFF98B1B8,
          .modalBackground = 0xFF1A0A2A,
          .gray = 0xFF4361EE,
          .darkBackground = 0xFF0A0A1A,
          .dropdownBackground = 0xFF7209B7,
          .rosterEditorBackground = 0xFF1A0A2A,
          .errorBackground = 0xFF391111,
          .errorText = 0xFFFF5252,
          .pointsBackground = 0xFFAAAAAA,
          .pointsBackgroundAlt = 0xFFAAAAAA,
          .tooltipBackground = 0xFF7209B7,
          .tooltipBorder = 0xFF3A0CA3,
          .tooltipText = 0xFFF8F0E8,
          .chipBackground = 0xFFD6D6D6,
          .accentColor = 0xFFBAC3C7,
          .opponentTurnStratagem = 0xFF6A2A2D,
          .eitherPlayerStratagem = 0xFF25634C,
          .yourTurnStratagem = 0xFF255063,
          .mutedText = 0xFF757575,
          .shadowBase = 0xFF0A0A1A}},
        {QStringLiteral("matrix"),
         {.primaryBackground = 0xFF000000,
          .secondaryBackground = 0xFF0A0A0A,
          .cardBackground = 0xFF0A0A0A,
          .cardBorder = 0xFF00DD00,
          .secondaryCardBackground = 0xFF0A0A0A,
          .secondaryCardBorder = 0xFF00DD00,
          .primaryText = 0xFF00EE00,
          .secondaryText = 0xFF00AA00,
          .darkText = 0xFF00AA00,
          .listItemBackground = 0xFF0A0A0A,
          .listItemBorder = 0xFF00DD00,
          .modalBackground = 0xFF0A0A0A,
          .gray = 0xFF00AA00,
          .darkBackground = 0xFF000000,
          .dropdownBackground = 0xFF0A0A0A,
          .rosterEditorBackground = 0xFF0A0A0A,
          .errorBackground = 0xFF391111,
          .errorText = 0xFFFF5252,
          .pointsBackground = 0xFF0A0A0A,
          .pointsBackgroundAlt = 0xFF0A0A0A,
          .tooltipBackground = 0xFF0A0A0A,
          .tooltipBorder = 0xFF00DD00,
          .tooltipText = 0xFF00EE00,
          .chipBackground = 0xFF000000,
          .accentColor = 0xFF00AA00,
          .opponentTurnStratagem = 0xFF6A2A2D,
          .eitherPlayerStratagem = 0xFF25634C,
          .yourTurnStratagem = 0xFF255063,
          .mutedText = 0xFF757575,
          .shadowBase = 0xFF000000}},
    }};
    return table;
}

// Table positions used directly by the dark and cream setters and by paletteAt's light flag; the
// other setters find their index by id at each call.
constexpr int kStandardDark = 0;
constexpr int kCream = 1;

// Keeps the red, green and blue bytes and puts alpha in the top byte, which needs alpha in 0 to
// 255: withAlpha(0xFF121212, 0x4D) gives 0x4D121212.
QRgb withAlpha(QRgb color, int alpha) {
    return (color & 0x00FFFFFFu) | (QRgb(alpha) << 24);
}

AppColors::Palette buildPalette(const ThemeBase& b, bool light) {
    using R = AppColors::Role;
    // Zero-initialised, so a role left unset would read as fully transparent black. The 29 base
    // names plus the five derived roles below cover all 34.
    AppColors::Palette p{};
    auto set = [&p](R role, QRgb value) { p[int(role)] = value; };
// Copies each base colour into the role of the same name; a base name with no matching Role fails
// to compile.
#define VANTREL_SET_BASE(name) set(R::name, b.name);
    VANTREL_THEME_BASE_COLORS(VANTREL_SET_BASE)
#undef VANTREL_SET_BASE
    // Shadows are lighter on the one light theme.
    set(R::shadowColor, withAlpha(b.shadowBase, light ? 0x33 : 0x4D));
    set(R::lightShadowColor, withAlpha(b.shadowBase, light ? 0x1A : 0x33));
    set(R::primaryTextWithOpacity30, withAlpha(b.primaryText, 0x4D));
    set(R::primaryTextWithOpacity10, withAlpha(b.primaryText, 0x1A));
    set(R::secondaryTextWithOpacity30, withAlpha(b.secondaryText, 0x4D));
    return p;
}

// Only the cream entry is built as light. The index must lie within the table (0 to 7); callers
// pass a constant or an indexOf result.
AppColors::Palette paletteAt(int index) {
    return buildPalette(themes()[index].base, index == kCream);
}

// The shared current-theme state. Its first-use values match what setTheme(kStandardDark) would
// produce, but no callback runs for them.
struct State {
    AppColors::Palette palette = paletteAt(kStandardDark);
    QString themeName = QStringLiteral("standard_dark");
    // Empty until registerThemeChangeCallback is called; setTheme checks it before calling.
    std::function<void()> callback;
};

// Function-local static created on first use, so current() and currentThemeName() give the
// standard dark values before any theme is chosen.
State& state() {
    static State s;
    return s;
}

// A linear search over the eight ids. For example, "Ocean" matches nothing and yields 0.
int indexOf(const QString& themeId) {
    // Exact, case-sensitive comparison; anything else is the standard dark theme.
    for (int i = 0; i < int(themes().size()); ++i) {
        if (themes()[i].id == themeId)
            return i;
    }
    return kStandardDark;
}

// Built from the same X-macro as the Role enum, so position i holds the name of Role(i); roleName
// and roleByName rely on this.
const QStringList& roleNames() {
    static const QStringList names{
#define VANTREL_ROLE_NAME(name) QStringLiteral(#name),
        VANTREL_APP_COLORS(VANTREL_ROLE_NAME)
#undef VANTREL_ROLE_NAME
    };
    return names;
}

} // namespace

// fromRgba keeps the stored alpha, so derived roles such as shadowColor come back translucent.
QColor AppColors::color(Role role) {
    return QColor::fromRgba(rgba(role));
}

// The reference stays valid for the program's life, but every theme switch replaces its contents
// in place. Values read through it therefore follow the current theme.
const AppColors::Palette& AppColors::current() {
    return state().palette;
}

// Every Role in enum order, from 0 to kColorCount - 1.
QList<AppColors::Role> AppColors::roles() {
    QList<Role> list;
    for (int i = 0; i < kColorCount; ++i)
        list.append(Role(i));
    return list;
}

// QStringList::value gives an empty string for an index outside the list.
QString AppColors::roleName(Role role) {
    return roleNames().value(int(role));
}

// Exact, case-sensitive match against the role names. An unknown name gives nullopt rather than a
// default role.
std::optional<AppColors::Role> AppColors::roleByName(const QString& name) {
    const qsizetype index = roleNames().indexOf(name);
    if (index < 0)
        return std::nullopt;
    return Role(index);
}

QString AppColors::currentThemeName() {
    return state().themeName;
}

// In table order, so position i is the id that setTheme(i) would apply.
QStringList AppColors::themeIds() {
    QStringList ids;
    for (const ThemeDefinition& theme : themes())
        ids.append(theme.id);
    return ids;
}

// Builds a fresh palette and leaves State and the callback untouched. An unknown id gives the
// standard dark palette.
AppColors::Palette AppColors::paletteOf(const QString& themeId) {
    return paletteAt(indexOf(themeId));
}

// The only place State changes. The palette and the name are both updated before the callback
// runs, so the callback reads the new theme. It also runs when the index equals the current theme.
void AppColors::setTheme(int index) {
    State& s = state();
    s.palette = paletteAt(index);
    s.themeName = themes()[index].id;
    if (s.callback)
        s.callback();
}

// Resolves the id, falling back to standard dark, without storing it.
void AppColors::selectTheme(const QString& themeId) {
    setTheme(indexOf(themeId));
}

// The switch and the callback finish here synchronously. The save task is then handed to
// startDetached with an error text, and this call does not await it.
void AppColors::applyTheme(const QString& themeId) {
    selectTheme(themeId);
    startDetached(saveSelectedTheme(themeId), QStringLiteral("Error saving selected theme"));
}

// A coroutine that suspends until getSelectedTheme's result arrives and then applies it through
// selectTheme. The palette stays as it was until then, and an id matching no theme gives standard
// dark.
QCoro::Task<> AppColors::loadSavedTheme() {
    const QString themeId = co_await getSelectedTheme();
    selectTheme(themeId);
}

void AppColors::setDarkTheme() {
    setTheme(kStandardDark);
}
void AppColors::setCreamTheme() {
    setTheme(kCream);
}
// The literal must match a table id exactly, or this switches to standard dark instead.
void AppColors::setOceanTheme() {
    setTheme(indexOf(QStringLiteral("ocean")));
}
void AppColors::setBerryTheme() {
    setTheme(indexOf(QStringLiteral("berry")));
}
void AppColors::setBrickTheme() {
    setTheme(indexOf(QStringLiteral("brick")));
}
void AppColors::setForestTheme() {
    setTheme(indexOf(QStringLiteral("forest")));
}
void AppColors::setCyberpunkTheme() {
    setTheme(indexOf(QStringLiteral("cyberpunk")));
}
void AppColors::setMatrixTheme() {
    setTheme(indexOf(QStringLiteral("matrix")));
}

// Holds a single callback: a later registration replaces the earlier one, and an empty function
// stops notifications.
void AppColors::registerThemeChangeCallback(std::function<void()> callback) {
    state().callback = std::move(callback);
}
