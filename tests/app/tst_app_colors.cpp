/*
 * Checks the colour system: each palette value of each theme against a fixed table, theme
 * switching, storing and loading the chosen theme, text size scaling, and the readable colours
 * AppTheme derives from the palette, measured by contrast on widgets painted offscreen. It also
 * scans the project's source folders line by line with two finders, one for written colour values
 * and one for style-sheet text colours that take a fill, and fails on any hit outside the allowed
 * files. The per-theme tests share addThemeRows and useTheRowsTheme, which rely on kThemes, the
 * table columns and kSetters being in the same order. init resets to the dark theme, no callback
 * and a multiplier of 1 before every test.
 */
#include "contrast_check.h"
#include "services/logging_service.h"
#include "test_support.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/fixed_colors.h"
#include "theme/text_style_helpers.h"
#include "utils/shaded_sheet.h"
#include "utils/storage_utils.h"
#include "utils/theme_follower.h"
#include "widgets/card_frame.h"
#include "widgets/modifier_stepper.h"
#include "widgets/toggle_switch.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QSpinBox>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// The theme ids, which must equal AppColors::themeIds() in content and order; the table's columns
// and kSetters follow this order.
const QStringList kThemes{"standard_dark", "cream",  "ocean",     "berry",
                          "brick",         "forest", "cyberpunk", "matrix"};

// Every colour of every theme, ARGB, themes in the order above.
struct ColourRow {
    // Must match AppColors::roleName exactly, since roleByName looks the role up by it.
    const char* name;
    std::array<QRgb, 8> values;
};
// Rows are in the order of AppColors::roles(), and the row count must equal
// AppColors::kColorCount; both are checked, so a new role needs a row here in the same place.
const ColourRow kTable[] = {
    {"primaryBackground",
     {0xFF121212, 0xFFF1E3D3, 0xFF0A1419, 0xFF2A1A2A, 0xFF2A1A1A, 0xFF1A2A1A, 0xFF0A0A1A, 0xFF000000}},
    {"secondaryBackground",
     {0xFF1A1A1A, 0xFFD4B89A, 0xFF1A2A35, 0xFF3A2A3A, 0xFF3A1A1A, 0xFF2A3A2A, 0xFF1A0A2A, 0xFF0A0A0A}},
    {"cardBackground",
     {0xFF141318, 0xFFF5E8D8, 0xFF1E2A35, 0xFF3A2A3A, 0xFF3A1A1A, 0xFF2A3A2A, 0xFF764D5F, 0xFF0A0A0A}},
    {"cardBorder",
     {0xFF1D1C22, 0xFFD8C8B8, 0xFF2A3A45, 0xFF4A3A4A, 0xFF4A2A2A, 0xFF3A4A3A, 0xFF4B2B61, 0xFF00DD00}},
    {"secondaryCardBackground",
     {0xFF222222, 0xFFF2D0A9, 0xFF2A3A45, 0xFF4A3A4A, 0xFF4A2A2A, 0xFF3A4A3A, 0xFF7D6B89, 0xFF0A0A0A}},
    {"secondaryCardBorder",
     {0xFF292929, 0xFFE0C099, 0xFF3A4A55, 0xFF5A4A5A, 0xFF5A3A3A, 0xFF4A5A4A, 0xFF8973A0, 0xFF00DD00}},
    {"primaryText",
     {0xFFF5F5F5, 0xFF1A1A1A, 0xFFE8F4F8, 0xFFD4DCCD, 0xFFF8F0E8, 0xFFF8F0E8, 0xFFF8F0E8, 0xFF00EE00}},
    {"secondaryText",
     {0xFFE0E0E0, 0xFF3A3A3A, 0xFFB8D4E0, 0xFFEFAAC4, 0xFFE0C8B8, 0xFFE0C8B8, 0xFF718489, 0xFF00AA00}},
    {"darkText",
     {0xFF121212, 0xFF1A1A1A, 0xFF0A1419, 0xFF2A1A2A, 0xFF2A1A1A, 0xFF1A2A1A, 0xFF0A0A1A, 0xFF00AA00}},
    {"listItemBackground",
     {0xFFCCCCCC, 0xFFF2D0A9, 0xFF9AC0D8, 0xFFCC92A9, 0xFFE6A98D, 0xFFCFA379, 0xFFBAC3C7, 0xFF0A0A0A}},
    {"listItemBorder",
     {0xFFE0E0E0, 0xFFE0C099, 0xFF689EC0, 0xFFBD939C, 0xFFB0A47B, 0xFFB69877, 0xFF98B1B8, 0xFF00DD00}},
    {"modalBackground",
     {0xFF222222, 0xFFF5E8D8, 0xFF2A3A45, 0xFF3A2A3A, 0xFF3A1A1A, 0xFF2A3A2A, 0xFF1A0A2A, 0xFF0A0A0A}},
    {"gray",
     {0xFFD0D0D0, 0xFF6B6B6B, 0xFF7BA4C0, 0xFF8B919E, 0xFFB0A47B, 0xFFB0A47B, 0xFF4361EE, 0xFF00AA00}},
    {"darkBackground",
     {0xFF1A1A1A, 0xFFD4B89A, 0xFF1A2A35, 0xFF2A1A2A, 0xFF2A1A1A, 0xFF1A2A1A, 0xFF0A0A1A, 0xFF000000}},
    {"dropdownBackground",
     {0xFF222222, 0xFFF5E8D8, 0xFF3A5A75, 0xFF4A3A4A, 0xFF4A2A2A, 0xFF3A4A3A, 0xFF7209B7, 0xFF0A0A0A}},
    {"rosterEditorBackground",
     {0xFF232323, 0xFFF1E3D3, 0xFF2A3A45, 0xFF3A2A3A, 0xFF3A1A1A, 0xFF2A3A2A, 0xFF1A0A2A, 0xFF0A0A0A}},
    {"errorBackground",
     {0xFF391111, 0xFFF5E0E0, 0xFF391111, 0xFF391111, 0xFF391111, 0xFF391111, 0xFF391111, 0xFF391111}},
    {"errorText",
     {0xFFFF5252, 0xFFB71C1C, 0xFFFF5252, 0xFFFF5252, 0xFFFF5252, 0xFFFF5252, 0xFFFF5252, 0xFFFF5252}},
    {"pointsBackground",
     {0xFFCACACA, 0xFF99C1B9, 0xFFAAAAAA, 0xFFAAAAAA, 0xFFAAAAAA, 0xFFAAAAAA, 0xFFAAAAAA, 0xFF0A0A0A}},
    {"pointsBackgroundAlt",
     {0xFFAAAAAA, 0xFF8EB3AB, 0xFFAAAAAA, 0xFFAAAAAA, 0xFFAAAAAA, 0xFFAAAAAA, 0xFFAAAAAA, 0xFF0A0A0A}},
    {"tooltipBackground",
     {0xFF2A2A2A, 0xFFD4B89A, 0xFF3A4A55, 0xFF4A3A4A, 0xFF4A2A2A, 0xFF3A4A3A, 0xFF7209B7, 0xFF0A0A0A}},
    {"tooltipBorder",
     {0xFF383838, 0xFFC4A88A, 0xFF4A5A65, 0xFF5A4A5A, 0xFF5A3A3A, 0xFF4A5A4A, 0xFF3A0CA3, 0xFF00DD00}},
    {"tooltipText",
     {0xFFF5F5F5, 0xFF1A1A1A, 0xFFE8F4F8, 0xFFD4DCCD, 0xFFF8F0E8, 0xFFF8F0E8, 0xFFF8F0E8, 0xFF00EE00}},
    {"shadowColor",
     {0x4D000000, 0x331A1A1A, 0x4D0A1419, 0x4D2A1A2A, 0x4D2A1A1A, 0x4D1A2A1A, 0x4D0A0A1A, 0x4D000000}},
    {"lightShadowColor",
     {0x33000000, 0x1A1A1A1A, 0x330A1419, 0x332A1A2A, 0x332A1A1A, 0x331A2A1A, 0x330A0A1A, 0x33000000}},
    {"chipBackground",
     {0xFFD6D6D6, 0xFFD88C9A, 0xFFD6D6D6, 0xFFD6D6D6, 0xFFD6D6D6, 0xFFD6D6D6, 0xFFD6D6D6, 0xFF000000}},
    {"accentColor",
     {0xFF255063, 0xFF8E7DBE, 0xFF9AC0D8, 0xFFCC92A9, 0xFFE6A98D, 0xFFCFA379, 0xFFBAC3C7, 0xFF00AA00}},
    {"opponentTurnStratagem",
     {0xFF6A2A2D, 0xFF9F4D52, 0xFF6A2A2D, 0xFF6A2A2D, 0xFF6A2A2D, 0xFF6A2A2D, 0xFF6A2A2D, 0xFF6A2A2D}},
    {"eitherPlayerStratagem",
     {0xFF25634C, 0xFF3B9A76, 0xFF25634C, 0xFF25634C, 0xFF25634C, 0xFF25634C, 0xFF25634C, 0xFF25634C}},
    {"yourTurnStratagem",
     {0xFF255063, 0xFF3B7A9A, 0xFF255063, 0xFF255063, 0xFF255063, 0xFF255063, 0xFF255063, 0xFF255063}},
    {"mutedText",
     {0xFF757575, 0xFF5A5A5A, 0xFF757575, 0xFF757575, 0xFF757575, 0xFF757575, 0xFF757575, 0xFF757575}},
    {"primaryTextWithOpacity30",
     {0x4DF5F5F5, 0x4D1A1A1A, 0x4DE8F4F8, 0x4DD4DCCD, 0x4DF8F0E8, 0x4DF8F0E8, 0x4DF8F0E8, 0x4D00EE00}},
    {"primaryTextWithOpacity10",
     {0x1AF5F5F5, 0x1A1A1A1A, 0x1AE8F4F8, 0x1AD4DCCD, 0x1AF8F0E8, 0x1AF8F0E8, 0x1AF8F0E8, 0x1A00EE00}},
    {"secondaryTextWithOpacity30",
     {0x4DE0E0E0, 0x4D3A3A3A, 0x4DB8D4E0, 0x4DEFAAC4, 0x4DE0C8B8, 0x4DE0C8B8, 0x4D718489, 0x4D00AA00}},
};

// Eight upper-case hex digits, zero-padded on the left so a small alpha keeps its leading zero:
// 0x0000FF00 prints as "FF00" and is padded to "0000FF00".
QString hex(QRgb value) {
    return QString::number(value, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

// The theme setters, in the order of kThemes.
const std::array<void (*)(), 8> kSetters{&AppColors::setDarkTheme,      &AppColors::setCreamTheme,
                                         &AppColors::setOceanTheme,     &AppColors::setBerryTheme,
                                         &AppColors::setBrickTheme,     &AppColors::setForestTheme,
                                         &AppColors::setCyberpunkTheme, &AppColors::setMatrixTheme};

// One data row per theme, in the order of kThemes.
void addThemeRows() {
    // A single int column indexes kThemes and kSetters; each row is named by its theme id.
    QTest::addColumn<int>("theme");
    for (int i = 0; i < kThemes.size(); ++i)
        QTest::newRow(qPrintable(kThemes[i])) << i;
}

// Switches to the theme of the current data row (addThemeRows).
void useTheRowsTheme() {
    // QFETCH only works inside the test function of a data row, so this must be called from the
    // test body, not from a _data function.
    QFETCH(int, theme);
    kSetters[size_t(theme)]();
}

// The colour values written in one line of C++ source: "#rrggbb" (3, 6 or
// 8 digits), a QColor made from numbers or from a text (in parentheses or
// braces), Qt's named colours (Qt::transparent is no colour) and
// QColorConstants, rgb()/rgba() with numbers, qRgb()/qRgba(), a bare
// 0xRRGGBB or 0xAARRGGBB number, and colour words as style-sheet values.
// A bare number right after a bit or comparison operator is a mask or a
// bound ("rgb & 0xFFFFFF", "code > 0x10FFFF"), not a colour. Whole-line
// comments are not read.
QStringList colourLiterals(const QString& line) {
    // Only lines whose first non-blank text is // are skipped; a comment after code on the same
    // line is still searched.
    if (line.trimmed().startsWith(QLatin1String("//")))
        return {};
    // Built once and reused on every call. The hex pattern's lookahead keeps object names out: in
    // "#addButton" the digits "add" are followed by "B", so neither the three- nor the six-digit
    // form matches. The QColor patterns need a digit, a quote or Qt:: right after the bracket or a
    // string wrapper, so QColor(c.red, …) is not caught. The style-sheet word pattern skips a word
    // preceded by @, a letter or a hyphen, so "@white" is not caught.
    static const QList<QRegularExpression> patterns{
        QRegularExpression(
            QStringLiteral("#(?:[0-9A-Fa-f]{8}|[0-9A-Fa-f]{6}|[0-9A-Fa-f]{3})(?![0-9A-Za-z_])")),
        QRegularExpression(
            QStringLiteral("\\bQColor\\s*(?:::from\\w+\\s*)?[({]\\s*(?:QRgb\\s*\\(\\s*|QStringLiteral\\s*"
                           "\\(\\s*|QLatin1String\\s*\\(\\s*)?(?:\\d|\"|Qt::)")),
        QRegularExpression(QStringLiteral("\\bQColorConstants::\\w+")),
        QRegularExpression(QStringLiteral("\\bqRgba?\\s*\\(")),
        QRegularExpression(QStringLiteral("\\bQColor\\s+\\w+\\s*[({]\\s*(?:\\d|\"|Qt::)")),
        QRegularExpression(
            QStringLiteral("\\bQt::(?:white|black|red|darkRed|green|darkGreen|blue|darkBlue|cyan|"
                           "darkCyan|magenta|darkMagenta|yellow|darkYellow|gray|darkGray|"
                           "lightGray|color0|color1)\\b")),
        QRegularExpression(QStringLiteral("\\brgba?\\s*\\(\\s*\\d")),
        QRegularExpression(
            QStringLiteral("(?:color|background|border)\\s*:[^;}\"]*(?<![@\\w-])(?:white|black|red|"
                           "green|blue|gray|grey|orange|yellow|purple)\\b")),
    };
    // One value can be listed twice when two patterns match it, as "QColor(0xF44336)" matches both
    // a QColor pattern and the bare number; callers only look at whether the list is empty or
    // report each hit.
    QStringList found;
    for (const QRegularExpression& pattern : patterns) {
        for (auto it = pattern.globalMatch(line); it.hasNext();)
            found.append(it.next().captured());
    }
    // Exactly six or eight hex digits with optional integer suffixes, not inside an identifier or
    // next to a dot; "0x1F" is too short, and "0x100000001B3" fails because the digits after eight
    // or six of them break the lookahead.
    static const QRegularExpression bareNumber(
        QStringLiteral("(?<![\\w.])0[xX](?:[0-9A-Fa-f]{8}|[0-9A-Fa-f]{6})[uUlL]*(?![\\w.])"));
    // Matches text before a number that ends in a bit or comparison operator, alone or with "=",
    // plus spaces: "color.rgb() & " and "crc ^= " match, so their numbers are dropped, while
    // "mix(rgb, " does not, so its number is kept.
    static const QRegularExpression maskOrBound(QStringLiteral("(?:[&|^<>]|[=!<>&|^]=)\\s*$"));
    for (auto it = bareNumber.globalMatch(line); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // The text tested is everything on the line before the number, so only the operator
        // directly in front of it decides.
        if (!maskOrBound.match(line.left(match.capturedStart())).hasMatch())
            found.append(match.captured());
    }
    return found;
}

// A `color:` of a style sheet that takes the palette's primary, secondary or
// muted text colour, the fills: text is drawn in their readable shades
// ("@textPrimary", "@textSecondary", "@textMuted").
QStringList textTakingAFill(const QString& line) {
    // The property must start the line or follow whitespace, ";", "{" or a quote, so
    // "background-color" and "border-color" are not caught; the \b after the name means
    // "@primaryTextWithOpacity30" does not count as "@primaryText".
    static const QRegularExpression pattern(QStringLiteral(
        "(?:^|[\\s;{\"])(?:selection-)?color\\s*:\\s*@(?:primaryText|secondaryText|mutedText)\\b"));
    QStringList found;
    for (auto it = pattern.globalMatch(line); it.hasNext();)
        found.append(it.next().captured().trimmed());
    return found;
}

// Every C++ source under `folders` of the project's src folder, except those
// under `skipped`, as (path from src, lines).
QList<std::pair<QString, QStringList>> sources(const QStringList& folders,
                                               const QString& skipped = QString()) {
    // The src folder is found two levels above the fixtures folder named by the environment
    // variable; every path returned is relative to it, which is the form the skip prefix and the
    // exemption lists use.
    const QDir src(
        QDir(qEnvironmentVariable("VANTREL_FIXTURES")).absoluteFilePath(QStringLiteral("../../src")));
    QList<std::pair<QString, QStringList>> files;
    for (const QString& folder : folders) {
        QDirIterator it(src.filePath(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = src.relativeFilePath(it.next());
            // The skip prefix is compared with the src-relative path; an empty prefix skips
            // nothing.
            if (!skipped.isEmpty() && path.startsWith(skipped))
                continue;
            QFile file(src.filePath(path));
            // A file that cannot be opened is left out without failing; the file count check in
            // noColourIsWrittenOutsideTheTheme catches a scan that finds nothing.
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
                continue;
            // Lines come from splitting on "\n", so a reported line number is the list index plus
            // one.
            files.append({path, QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))});
        }
    }
    return files;
}

} // namespace

class TestAppColors : public QObject {
    Q_OBJECT
private:
    // A temporary data folder for the preferences that theme changes write, kept for the whole
    // test case.
    std::unique_ptr<TempDataDir> dataDir;

private slots:
    void initTestCase() {
        dataDir = std::make_unique<TempDataDir>();
        // Nothing has chosen a theme yet in this process.
        QCOMPARE(AppColors::currentThemeName(), QStringLiteral("standard_dark"));
        QCOMPARE(hex(AppColors::primaryBackground().rgba()), QStringLiteral("FF121212"));
    }

    // The callback is cleared before the dark theme is set, so no callback left by an earlier test
    // hears this reset.
    void init() {
        AppColors::registerThemeChangeCallback(nullptr);
        AppColors::setDarkTheme();
        TextStyleHelpers::setFontSizeMultiplier(1.0);
    }

    void cleanup() { AppColors::registerThemeChangeCallback(nullptr); }

    void cleanupTestCase() {
        // Let a detached preference write finish before its folder goes.
        QCoreApplication::processEvents();
        dataDir.reset();
    }

    // One row per theme and table row: 34 rows times 8 themes gives 272 rows, and the count check
    // makes the table cover every role.
    void everyColourOfEveryTheme_data() {
        QTest::addColumn<int>("theme");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("expected");
        QCOMPARE(int(std::size(kTable)), AppColors::kColorCount);
        for (const ColourRow& row : kTable) {
            for (int t = 0; t < kThemes.size(); ++t)
                QTest::addRow("%s %s", qPrintable(kThemes[t]), row.name)
                    << t << QString::fromLatin1(row.name) << hex(row.values[t]);
        }
    }

    // Both ways of reading a role, the raw value and the QColor, must give the table's value;
    // comparing hex text shows the differing digits on failure.
    void everyColourOfEveryTheme() {
        QFETCH(int, theme);
        QFETCH(QString, colour);
        QFETCH(QString, expected);
        const auto role = AppColors::roleByName(colour);
        QVERIFY2(role.has_value(), qPrintable(colour));
        kSetters[theme]();
        QCOMPARE(AppColors::currentThemeName(), kThemes[theme]);
        QCOMPARE(hex(AppColors::rgba(*role)), expected);
        QCOMPARE(hex(AppColors::color(*role).rgba()), expected);
    }

    // Comparing names row by row makes the table's order a check of the order of
    // AppColors::roles().
    void fieldOrderAndThemeIds() {
        QStringList names;
        for (const ColourRow& row : kTable)
            names.append(QString::fromLatin1(row.name));
        QStringList roleNames;
        for (AppColors::Role role : AppColors::roles())
            roleNames.append(AppColors::roleName(role));
        QCOMPARE(roleNames, names);
        QCOMPARE(AppColors::themeIds(), kThemes);
    }

    void themeSetters_data() {
        QTest::addColumn<int>("setter");
        QTest::addColumn<QString>("theme");
        for (int i = 0; i < kThemes.size(); ++i)
            QTest::newRow(qPrintable(kThemes[i])) << i << kThemes[i];
    }

    void themeSetters() {
        QFETCH(int, setter);
        QFETCH(QString, theme);
        const std::array<void (*)(), 8> setters{&AppColors::setDarkTheme,      &AppColors::setCreamTheme,
                                                &AppColors::setOceanTheme,     &AppColors::setBerryTheme,
                                                &AppColors::setBrickTheme,     &AppColors::setForestTheme,
                                                &AppColors::setCyberpunkTheme, &AppColors::setMatrixTheme};
        // The theme is first moved away from the one under test, to matrix or to cream when matrix
        // is tested, so each setter must really change the current theme; without this the dark
        // setter would pass right after init.
        AppColors::applyTheme(theme == QStringLiteral("matrix") ? QStringLiteral("cream")
                                                                : QStringLiteral("matrix"));
        setters[setter]();
        QCOMPARE(AppColors::currentThemeName(), theme);
        QCOMPARE(AppColors::current(), AppColors::paletteOf(theme));
    }

    // A differently cased id is not a theme, so the default is applied, yet the id is stored as
    // given; the preference is polled because the write finishes later.
    void themeIdsAreCaseSensitiveAndStoredUnchanged() {
        AppColors::applyTheme(QStringLiteral("Ocean"));
        QCOMPARE(AppColors::currentThemeName(), QStringLiteral("standard_dark"));
        QCOMPARE(hex(AppColors::primaryBackground().rgba()), QStringLiteral("FF121212"));
        QVERIFY(spinUntil([] {
            return PlainPreferences::getString(QStringLiteral("selected_theme")) == QStringLiteral("Ocean");
        }));

        // The next start reads it as the standard dark theme too.
        AppColors::setOceanTheme();
        auto loaded = startTask(AppColors::loadSavedTheme());
        QVERIFY(waitUntilDone(loaded));
        QCOMPARE(AppColors::currentThemeName(), QStringLiteral("standard_dark"));
    }

    // The padded row shows that ids are not trimmed: " cream" is unknown and gives the default.
    void unknownOrEmptyIdsGiveTheDefault_data() {
        QTest::addColumn<QString>("themeId");
        QTest::newRow("empty") << QString();
        QTest::newRow("unknown") << QStringLiteral("solarized");
        QTest::newRow("standard_dark itself") << QStringLiteral("standard_dark");
        QTest::newRow("padded") << QStringLiteral(" cream");
    }

    void unknownOrEmptyIdsGiveTheDefault() {
        QFETCH(QString, themeId);
        // Starting from matrix makes falling back to the default a visible change.
        AppColors::setMatrixTheme();
        AppColors::applyTheme(themeId);
        QCOMPARE(AppColors::currentThemeName(), QStringLiteral("standard_dark"));
        QCOMPARE(AppColors::current(), AppColors::paletteOf(QStringLiteral("standard_dark")));
    }

    void creamTheme() {
        AppColors::applyTheme(QStringLiteral("cream"));
        QCOMPARE(AppColors::currentThemeName(), QStringLiteral("cream"));
        QCOMPARE(hex(AppColors::primaryText().rgba()), QStringLiteral("FF1A1A1A"));
        QCOMPARE(hex(AppColors::shadowColor().rgba()), QStringLiteral("331A1A1A"));
        AppColors::setOceanTheme();
        QCOMPARE(hex(AppColors::primaryTextWithOpacity10().rgba()), QStringLiteral("1AE8F4F8"));
    }

    // Loading must apply the stored theme without writing it back, which would print "Theme saved"
    // to the console.
    void loadSavedThemeRestoresWithoutStoringAgain() {
        PlainPreferences::setString(QStringLiteral("selected_theme"), QStringLiteral("forest"));
        RecordingConsole console;
        auto loaded = startTask(AppColors::loadSavedTheme());
        QVERIFY(waitUntilDone(loaded));
        QCOMPARE(AppColors::currentThemeName(), QStringLiteral("forest"));
        QVERIFY(!console.lines.join(QLatin1Char('\n')).contains(QStringLiteral("Theme saved")));
    }

    // Setters and applyTheme both reach the registered callback, once per change: three changes,
    // three calls.
    void everyThemeChangeTellsTheCallback() {
        int calls = 0;
        AppColors::registerThemeChangeCallback([&calls] { ++calls; });
        AppColors::setBerryTheme();
        AppColors::setDarkTheme();
        AppColors::applyTheme(QStringLiteral("brick"));
        QCOMPARE(calls, 3);
    }

    // A label styled with a role and a plain button keep following the palette once the callback
    // reapplies AppTheme on each theme change.
    void aThemeChangeRestylesOpenWidgets() {
        AppTheme::apply();
        QWidget page;
        auto* label = new QLabel(QStringLiteral("text"), &page);
        TextStyleHelpers::styleText(label, AppColors::Role::secondaryText);
        auto* button = new QPushButton(QStringLiteral("Go"), &page);
        page.show();
        QCOMPARE(label->palette().color(label->foregroundRole()), AppColors::secondaryText());
        QCOMPARE(button->palette().color(QPalette::ButtonText), AppColors::darkText());

        AppColors::registerThemeChangeCallback([] { AppTheme::apply(); });
        AppColors::applyTheme(QStringLiteral("cream"));
        // After the switch the label shows cream's secondaryText, the table's value for that
        // theme.
        QCOMPARE(hex(label->palette().color(label->foregroundRole()).rgba()), QStringLiteral("FF3A3A3A"));
        // Raised buttons carry white text on the light theme.
        QCOMPARE(button->palette().color(QPalette::ButtonText), QColor(Qt::white));
    }

    // The base size is 14; at 1.25 it becomes 17.5, and an explicit 12 becomes 15, the font's
    // pixel size too; without a size, textStyle leaves fontSize empty.
    void scaledSizesFollowTheMultiplier() {
        QCOMPARE(TextStyleHelpers::scaledFontSize(), 14.0);
        TextStyleHelpers::setFontSizeMultiplier(1.25);
        QCOMPARE(TextStyleHelpers::scaledFontSize(), 17.5);
        const TextStyle style = TextStyleHelpers::textStyle(AppColors::primaryText(), 12.0, QFont::Bold);
        QCOMPARE(*style.fontSize, 15.0);
        QCOMPARE(style.color, AppColors::primaryText());
        QCOMPARE(style.font().pixelSize(), 15);
        QCOMPARE(style.font().weight(), QFont::Bold);
        QVERIFY(!TextStyleHelpers::textStyle(AppColors::primaryText()).fontSize.has_value());
    }

    // Values that cannot scale a size; the multiplier is set to 1.5 first so the fall back to 1.0
    // is visible.
    void anUnusableMultiplierReadsAsOne_data() {
        QTest::addColumn<double>("multiplier");
        QTest::newRow("zero") << 0.0;
        QTest::newRow("negative") << -2.0;
        QTest::newRow("not a number") << std::nan("");
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
    }

    void anUnusableMultiplierReadsAsOne() {
        QFETCH(double, multiplier);
        TextStyleHelpers::setFontSizeMultiplier(1.5);
        TextStyleHelpers::setFontSizeMultiplier(multiplier);
        QCOMPARE(TextStyleHelpers::fontSizeMultiplier(), 1.0);
    }

    void theStyleSheetHasNoUniversalRules() {
        // A universal rule is tried on every widget created; text styles are
        // the widgets' own palettes and fonts instead.
        const QString sheet = AppTheme::styleSheet();
        QVERIFY(!sheet.contains(QStringLiteral("*[")));
        for (const QString& line : sheet.split(QLatin1Char('\n')))
            QVERIFY2(!line.trimmed().startsWith(QLatin1Char('*')), qPrintable(line));
    }

    // A label styled with error text at 18, bold and italic, a plain label, and a frame filled
    // through its backgroundColor property, checked before and after a change of size and theme.
    void styledTextKeepsItsColourSizeAndWeightThroughChanges() {
        AppTheme::apply();
        QWidget page;
        auto* label = new QLabel(QStringLiteral("Roster"), &page);
        TextStyleHelpers::styleText(label, AppColors::Role::errorText, 18, true, true);
        auto* plain = new QLabel(QStringLiteral("Plain"), &page);
        auto* frame = new QFrame(&page);
        frame->setProperty("backgroundColor", QStringLiteral("errorBackground"));
        frame->resize(20, 20);
        page.show();
        QCOMPARE(label->palette().color(QPalette::WindowText), AppColors::errorText());
        QCOMPARE(label->font().pixelSize(), 18);
        QVERIFY(label->font().bold());
        QVERIFY(label->font().italic());
        QCOMPARE(plain->font().pixelSize(), 14);
        QVERIFY(!plain->font().bold());
        QCOMPARE(plain->palette().color(QPalette::WindowText), AppColors::primaryText());
        // The frame is 20 by 20, so pixel (10, 10) is its middle.
        QCOMPARE(frame->grab().toImage().pixelColor(10, 10).rgb(), AppColors::errorBackground().rgb());

        TextStyleHelpers::setFontSizeMultiplier(1.5);
        AppColors::applyTheme(QStringLiteral("ocean"));
        // No callback is registered here, so AppTheme is applied by hand after the theme change.
        AppTheme::apply();
        // At 1.5 the styled 18 becomes 27 and the plain base of 14 becomes 21.
        QCOMPARE(label->font().pixelSize(), 27);
        QCOMPARE(plain->font().pixelSize(), 21);
        QVERIFY(label->font().bold());
        QCOMPARE(label->palette().color(QPalette::WindowText), AppColors::errorText());
        QCOMPARE(plain->palette().color(QPalette::WindowText), AppColors::primaryText());
        QCOMPARE(frame->grab().toImage().pixelColor(10, 10).rgb(), AppColors::errorBackground().rgb());

        // Styled again without colour, size or weight: back to what it inherits.
        TextStyleHelpers::styleText(label, std::nullopt);
        // Styled without a size, the label takes the page's scaled base, 21 at 1.5, not the
        // unscaled 14.
        QCOMPARE(label->font().pixelSize(), 21);
        QVERIFY(!label->font().bold());
        QVERIFY(!label->font().italic());
        QCOMPARE(label->palette().color(QPalette::WindowText), AppColors::primaryText());
        TextStyleHelpers::setFontSizeMultiplier(1.0);
        AppTheme::apply();
    }

    // Every colour text is drawn in, and every fill with text on it, reads in
    // every theme (4.5:1; 3:1 for the edges of dialogs), while keeping its
    // meaning: the palette itself is unchanged (everyColourOfEveryTheme).
    void derivedColoursReadInEveryTheme_data() { addThemeRows(); }
    // The lowest contrast of a colour over a list of backgrounds, starting from 21, the top of the
    // contrast scale.
    void derivedColoursReadInEveryTheme() {
        useTheRowsTheme();
        const auto worst = [](const QColor& colour, const QList<QColor>& backgrounds) {
            double lowest = 21.0;
            for (const QColor& background : backgrounds)
                lowest = std::min(lowest, AppTheme::contrast(colour, background));
            return lowest;
        };
        // The derived text colours must read on each of the six surfaces text is drawn on.
        const QList<QColor> surfaces = AppTheme::textSurfaces();
        QCOMPARE(surfaces.size(), 6);
        for (AppColors::Role role :
             {AppColors::Role::primaryText, AppColors::Role::secondaryText, AppColors::Role::mutedText}) {
            const QColor shown = AppTheme::textColor(role);
            QVERIFY2(worst(shown, surfaces) >= 4.5,
                     qPrintable(AppColors::roleName(role) + ' ' + shown.name()));
            // The colour itself where it reads already.
            if (role != AppColors::Role::mutedText && worst(AppColors::color(role), surfaces) >= 4.5)
                QCOMPARE(shown, AppColors::color(role));
        }
        QCOMPARE(AppTheme::mutedTextColor(), AppTheme::textColor(AppColors::Role::mutedText));
        // Raised buttons: filled in the primary text colour, the secondary one under the mouse.
        QVERIFY(worst(AppTheme::textOnPrimary(), {AppColors::primaryText(), AppColors::secondaryText()}) >=
                4.5);
        // "Clear Opponent List": white on a red that stays red.
        const QColor danger = AppTheme::dangerFill();
        QVERIFY2(AppTheme::contrast(danger, Qt::white) >= 4.5, qPrintable(danger.name()));
        // The danger fill's hue stays within 10 degrees of red on either side of 0, which the
        // check writes as up to 10 or from 350.
        QVERIFY2(danger.hsvHue() <= 10 || danger.hsvHue() >= 350, qPrintable(danger.name()));
        QCOMPARE(danger.alpha(), 255);
        // "VS" while the opponent shows: orange on the app bar.
        const QColor orange = AppTheme::opponentOrange();
        QVERIFY2(AppTheme::contrast(orange, AppColors::secondaryBackground()) >= 4.5,
                 qPrintable(orange.name()));
        // The opponent orange keeps a hue between 25 and 45 degrees while reading on the app bar.
        QVERIFY2(orange.hsvHue() >= 25 && orange.hsvHue() <= 45, qPrintable(orange.name()));
        QVERIFY(worst(AppTheme::badgeText(),
                      {AppColors::pointsBackground(), AppColors::pointsBackgroundAlt()}) >= 4.5);
        // Dialog edges need only 3:1, but against each surface a dialog can stand on.
        QVERIFY(worst(AppTheme::dialogEdge(), {AppColors::primaryBackground(), AppColors::cardBackground(),
                                               AppColors::secondaryCardBackground()}) >= 3.0);
        // The application palette draws text in the shown colours.
        const QPalette palette = AppTheme::palette();
        // The application palette must use the shown shades for text and the primary text colour
        // as the button fill.
        QCOMPARE(palette.color(QPalette::WindowText), AppTheme::primaryTextShown());
        QCOMPARE(palette.color(QPalette::ButtonText), AppTheme::textOnPrimary());
        QCOMPARE(palette.color(QPalette::Button), AppColors::primaryText());
    }

    // An on/off switch on a card, as the window paints it, at the base text
    // size and at 70 %: in both states the knob stands out 3:1 from its
    // track, sits inside it (track all round) and is not the card's colour (a
    // hole); the on track stands out from the card more than the off track,
    // and on (its track or knob, whichever stands out more) more than off
    // (off never looks the more "on"). Each theme's
    // switch is saved off then on, at both sizes (screenshots/switch_<theme>.png).
    void theSwitchShowsItsStateInEveryTheme_data() { addThemeRows(); }
    // A card-coloured frame with a toggle on it is painted at two text sizes and in both states;
    // switchLook reads the colours of each state as drawn.
    void theSwitchShowsItsStateInEveryTheme() {
        useTheRowsTheme();
        const auto restoreSize = qScopeGuard([] { TextStyleHelpers::setFontSizeMultiplier(1.0); });
        AppTheme::apply();
        QWidget window;
        window.resize(100, 60);
        auto* card = new CardFrame(AppColors::Role::cardBackground, 12, &window);
        card->setGeometry(0, 0, 100, 60);
        auto* toggle = new ToggleSwitch(card);
        toggle->setObjectName(QStringLiteral("toggle"));
        toggle->move(25, 15);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A two-by-two sheet: off on the left and on on the right, the base size on top and 70 %
        // below.
        QImage shots(window.width() * 2, window.height() * 2, QImage::Format_RGB32);
        QPainter painter(&shots);
        for (const double size : {1.0, 0.7}) {
            TextStyleHelpers::setFontSizeMultiplier(size);
            QCoreApplication::processEvents();
            // Processing events lets the toggle follow the new text size; it must then be exactly
            // its size hint.
            QCOMPARE(toggle->size(), toggle->sizeHint());
            for (const bool start : {false, true}) {
                toggle->setChecked(start);
                // The looks of both states are read whichever state the toggle started in, and its
                // own state must not change.
                const SwitchLook on = switchLook(toggle, true);
                const SwitchLook off = switchLook(toggle, false);
                QCOMPARE(toggle->isChecked(), start);
                QCOMPARE(on.ground.rgb(), AppColors::cardBackground().rgb());
                QCOMPARE(off.ground.rgb(), AppColors::cardBackground().rgb());
                const QString seen =
                    QStringLiteral("%1 %: on: knob %2, track %3, rim %4; off: knob %5, track %6, rim %7; card %8")
                        .arg(size * 100)
                        .arg(on.knob.name(), on.track.name(), on.rim.name(), off.knob.name(), off.track.name(),
                             off.rim.name(), on.ground.name());
                for (const SwitchLook& look : {on, off}) {
                    QVERIFY2(AppTheme::contrast(look.knob, look.track) >= 3.0, qPrintable(seen));
                    QVERIFY2(AppTheme::contrast(look.knob, look.ground) >= 1.5, qPrintable(seen));
                    // The rim is nearer the track than the knob in contrast, so it reads as the
                    // track's edge rather than a ring around the knob.
                    QVERIFY2(AppTheme::contrast(look.rim, look.track) < AppTheme::contrast(look.rim, look.knob),
                             qPrintable(seen));
                }
                QVERIFY2(AppTheme::contrast(on.track, on.ground) > AppTheme::contrast(off.track, off.ground),
                         qPrintable(seen));
                QVERIFY2(switchSalience(on) > switchSalience(off), qPrintable(seen));
                // The knob is larger when on.
                toggle->setChecked(true);
                const double onKnob = toggle->knobRect().width();
                toggle->setChecked(false);
                QVERIFY2(onKnob > toggle->knobRect().width(), qPrintable(seen));
                toggle->setChecked(start);
                QCOMPARE(switchFaults(toggle), QStringList());
            }
            for (const bool on : {false, true}) {
                toggle->setChecked(on);
                // In the 100 by 60 window, the on state at 70 % lands at (100, 60), the bottom
                // right quarter of the sheet.
                painter.drawImage(on ? window.width() : 0, size < 1.0 ? window.height() : 0,
                                  window.grab().toImage());
            }
        }
        painter.end();
        // As a player sees them: off then on, the base size above 70 %.
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(folder));
        // Saved three times larger, 600 by 360 pixels, so the small switches can be looked at.
        QVERIFY(shots.scaled(shots.size() * 3).save(
            folder + QStringLiteral("/switch_%1.png").arg(AppColors::currentThemeName())));
    }

    // The hint of an empty field reads 4.5:1 on the field in every theme,
    // whatever the kind of field and the surface it stands on.
    void placeholdersReadInEveryTheme_data() { addThemeRows(); }
    // Four kinds of field with hints: a line edit on the page, and a line edit, a combo box and a
    // plain text edit inside a card.
    void placeholdersReadInEveryTheme() {
        useTheRowsTheme();
        AppTheme::apply();
        QFrame window;
        window.setProperty("backgroundColor", QStringLiteral("primaryBackground"));
        window.resize(400, 420);
        auto* column = new QVBoxLayout(&window);
        auto* onPage = new QLineEdit(&window);
        onPage->setObjectName(QStringLiteral("onPage"));
        onPage->setPlaceholderText(QStringLiteral("Enter your roster name"));
        column->addWidget(onPage);
        auto* card = new QFrame(&window);
        card->setProperty("card", true);
        auto* inCard = new QVBoxLayout(card);
        auto* name = new QLineEdit(card);
        name->setObjectName(QStringLiteral("inCard"));
        name->setPlaceholderText(QStringLiteral("Enter your name"));
        inCard->addWidget(name);
        auto* box = new QComboBox(card);
        box->setObjectName(QStringLiteral("dropDown"));
        box->addItems({QStringLiteral("One"), QStringLiteral("Two")});
        box->setPlaceholderText(QStringLiteral("Select Faction"));
        // Index -1 leaves the combo box without a choice, so it shows its placeholder.
        box->setCurrentIndex(-1);
        inCard->addWidget(box);
        auto* notes = new QPlainTextEdit(card);
        notes->setObjectName(QStringLiteral("notes"));
        notes->setPlaceholderText(QStringLiteral("Enter note content"));
        inCard->addWidget(notes);
        column->addWidget(card);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // contrastFaults checks every text in the window, the hints included, and returns one line
        // per fault.
        const QStringList faults = contrastFaults(&window);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        // The hint is the readable placeholder colour, not the text colour
        // at half strength; typed text is drawn in the text colour.
        for (QWidget* field : std::initializer_list<QWidget*>{onPage, name, box, notes})
            QCOMPARE(field->palette().color(QPalette::PlaceholderText), AppTheme::placeholderText());
        QCOMPARE(onPage->palette().color(QPalette::Text), AppTheme::primaryTextShown());
        QCOMPARE(box->palette().color(QPalette::ButtonText), AppTheme::primaryTextShown());
        // Typed text is checked as text and reads too.
        onPage->setText(QStringLiteral("Alpha"));
        QCOMPARE(contrastFaults(&window), QStringList());
    }

    // Colours shown on the app bar keep reading under the hover tint (a
    // pressed control keeps the pointer on it); a disabled arrow is faint but
    // still seen.
    void hoveredAndDisabledColoursInEveryTheme_data() { addThemeRows(); }
    // The hover tint must change the app bar's colour and keep both the orange and the primary
    // text readable on it.
    void hoveredAndDisabledColoursInEveryTheme() {
        useTheRowsTheme();
        const QColor bar = AppColors::secondaryBackground();
        const QColor hovered = AppTheme::hovered(bar);
        QVERIFY(hovered != bar);
        QVERIFY2(AppTheme::contrast(AppTheme::opponentOrange(), hovered) >= 4.5,
                 qPrintable(AppTheme::opponentOrange().name() + " on " + hovered.name()));
        QVERIFY(AppTheme::contrast(AppTheme::primaryTextShown(), hovered) >= 4.5);
        // A stepper at its lowest value: its ▼, disabled, is drawn faint but seen.
        AppTheme::apply();
        QFrame window;
        window.setProperty("backgroundColor", QStringLiteral("secondaryCardBackground"));
        window.resize(200, 120);
        ModifierStepperModel model;
        model.key = QStringLiteral("damage");
        model.label = QStringLiteral("Damage");
        // With the value at its minimum of 0, the down arrow is disabled.
        model.minValue = 0;
        model.maxValue = 5;
        auto* stepper = new ModifierStepper(model, &window);
        stepper->move(20, 10);
        stepper->resize(stepper->sizeHint());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* down = stepper->findChild<QToolButton*>(QStringLiteral("downArrow"));
        QVERIFY(down && !down->isEnabled());
        // Grabs only the arrow's rectangle, mapped into window coordinates; the pixel farthest in
        // contrast from the ground stands for the glyph, starting from the ground itself so any
        // drawn pixel can win.
        const QImage drawn =
            window.grab(QRect(down->mapTo(&window, QPoint(0, 0)), down->size())).toImage().convertToFormat(QImage::Format_RGB32);
        const QColor ground = AppColors::secondaryCardBackground();
        QColor glyph = ground;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (AppTheme::contrast(drawn.pixelColor(x, y), ground) > AppTheme::contrast(glyph, ground))
                    glyph = drawn.pixelColor(x, y);
        QVERIFY2(AppTheme::contrast(glyph, ground) >= 2.0, qPrintable(glyph.name() + " on " + ground.name()));
        for (const QColor& fill : {AppColors::secondaryCardBackground(), AppColors::eitherPlayerStratagem(),
                                   AppColors::opponentTurnStratagem()}) {
            // On each fill, the disabled shade of readable text must still stand out 2:1 and stay
            // fainter than the enabled text.
            const QColor text = AppTheme::readableOn(fill, AppTheme::primaryTextShown());
            const QColor faint = AppTheme::disabledTextOn(fill, text);
            const double ratio = AppTheme::contrast(faint, fill);
            QVERIFY2(ratio >= 2.0, qPrintable(faint.name() + " on " + fill.name()));
            QVERIFY2(ratio < AppTheme::contrast(text, fill), qPrintable(faint.name() + " on " + fill.name()));
        }
        // Muted text (a hint, a help line) disabled on any surface: half way
        // to the surface it would melt into it, so it is drawn as far from
        // the surface as it must be to stand out 2:1, and never brighter.
        for (const QColor& surface : AppTheme::textSurfaces()) {
            const QColor muted = AppTheme::mutedTextColor();
            const QColor faint = AppTheme::disabledTextOn(surface, muted);
            const double ratio = AppTheme::contrast(faint, surface);
            QVERIFY2(ratio >= 2.0, qPrintable(faint.name() + " on " + surface.name()));
            QVERIFY2(ratio < AppTheme::contrast(muted, surface), qPrintable(faint.name() + " on " + surface.name()));
        }
    }

    // A disabled button (filled in @gray) shows its label faint but standing
    // out 3:1 from its fill, the danger button too; the contrast check, which
    // reads disabled controls at 2:1, finds nothing.
    void aDisabledButtonsLabelStandsOutFromItsFill_data() { addThemeRows(); }
    // A plain and a danger button, both disabled, on a card; both fills must be the palette gray.
    void aDisabledButtonsLabelStandsOutFromItsFill() {
        useTheRowsTheme();
        AppTheme::apply();
        QFrame window;
        window.setProperty("card", true);
        window.resize(320, 120);
        auto* column = new QVBoxLayout(&window);
        auto* plain = new QPushButton(QStringLiteral("Save Player Information"), &window);
        auto* danger = new QPushButton(QStringLiteral("Clear Opponent List"), &window);
        danger->setProperty("danger", true);
        column->addWidget(plain);
        column->addWidget(danger);
        plain->setEnabled(false);
        danger->setEnabled(false);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (QPushButton* button : {plain, danger}) {
            const QImage drawn = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QColor text = button->palette().color(QPalette::Disabled, QPalette::ButtonText);
            // Two pixels down in the middle of the top edge, inside the fill and clear of the
            // label.
            const QColor fill = drawn.pixelColor(drawn.width() / 2, 2);
            QCOMPARE(fill.rgb(), AppColors::gray().rgb());
            QVERIFY2(AppTheme::contrast(text, fill) >= 3.0, qPrintable(text.name() + " on " + fill.name()));
        }
        QCOMPARE(contrastFaults(&window), QStringList());
    }

    // A floating button under the mouse (its hover fill) still shows its
    // "+" (4.5:1; the disc stands out from the page as before).
    void aFloatingButtonReadsUnderTheMouse_data() { addThemeRows(); }
    void aFloatingButtonReadsUnderTheMouse() {
        useTheRowsTheme();
        AppTheme::apply();
        QFrame window;
        window.setProperty("backgroundColor", QStringLiteral("primaryBackground"));
        window.resize(160, 160);
        auto* button = new QToolButton(&window);
        button->setObjectName(QStringLiteral("floatingAdd"));
        button->setText(QStringLiteral("+"));
        button->setProperty("floating", true);
        button->setAttribute(Qt::WA_StyledBackground, true);
        button->setFixedSize(52, 52);
        button->setStyleSheet(QStringLiteral("QToolButton { border-radius: 26px; font-size: 20px; }"));
        button->move(50, 50);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Under the mouse or not, as the window system tells the button.
        const auto pointer = [button](bool over) {
            button->setAttribute(Qt::WA_UnderMouse, over);
            button->update();
            QCoreApplication::processEvents();
        };
        pointer(false);
        QCOMPARE(contrastFaults(&window), QStringList());
        // Pixel (26, 8) lies in the 52 by 52 disc near its top centre, away from the centred "+".
        const QColor resting = button->grab().toImage().pixelColor(26, 8);
        pointer(true);
        QVERIFY(button->underMouse());
        const QColor hovered = button->grab().toImage().pixelColor(26, 8);
        QVERIFY2(hovered != resting, qPrintable(hovered.name()));
        const QColor text = button->palette().color(QPalette::Active, QPalette::ButtonText);
        // The label colour of the active button must read on the hover fill, not only on the
        // resting one.
        QVERIFY2(AppTheme::contrast(text, hovered) >= 4.5, qPrintable(text.name() + " on " + hovered.name()));
        QCOMPARE(contrastFaults(&window), QStringList());
    }

    // Every kind of text field shows where it is, unfocused, on every
    // surface it stands on: its edge (or its fill) stands out 3:1 from the
    // surface, in every theme. A focused field's edge is the text colour.
    void everyFieldShowsItsBoundaryInEveryTheme_data() { addThemeRows(); }
    void everyFieldShowsItsBoundaryInEveryTheme() {
        useTheRowsTheme();
        AppTheme::apply();
        QFrame window;
        window.setProperty("backgroundColor", QStringLiteral("primaryBackground"));
        window.resize(900, 400);
        auto* row = new QHBoxLayout(&window);
        QList<QWidget*> fields;
        // One column per surface with a line edit, a combo box, a spin box and a plain text edit,
        // each named "surface:ClassName" so a fault says where it is.
        for (const char* surface : {"primaryBackground", "secondaryBackground", "cardBackground",
                                    "secondaryCardBackground", "modalBackground", "rosterEditorBackground"}) {
            auto* frame = new QFrame(&window);
            frame->setProperty("backgroundColor", QString::fromLatin1(surface));
            auto* column = new QVBoxLayout(frame);
            column->setSpacing(8);
            auto* line = new QLineEdit(frame);
            line->setPlaceholderText(QStringLiteral("Link"));
            auto* box = new QComboBox(frame);
            box->addItems({QStringLiteral("One"), QStringLiteral("Two")});
            auto* spin = new QSpinBox(frame);
            auto* notes = new QPlainTextEdit(frame);
            for (QWidget* field : std::initializer_list<QWidget*>{line, box, spin, notes}) {
                field->setObjectName(QString::fromLatin1(surface) + QLatin1Char(':') +
                                     QString::fromLatin1(field->metaObject()->className()));
                column->addWidget(field);
                fields << field;
            }
            row->addWidget(frame);
        }
        auto* away = new QPushButton(QStringLiteral("Away"), &window);
        row->addWidget(away);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QStringList faults;
        for (QWidget* field : fields) {
            // The checker must treat all four kinds as fields; fieldEdgeFaults then reports each
            // edge that does not stand out.
            QVERIFY(contrast_check_detail::isField(field));
            faults << contrast_check_detail::fieldEdgeFaults(field);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        QCOMPARE(contrastFaults(&window), QStringList());
        // The shared field edge colour itself must also stand out 3:1 from the modal background.
        QCOMPARE(AppTheme::contrast(AppTheme::fieldEdge(), AppColors::modalBackground()) >= 3.0, true);
    }

    // Grey already reads 3:1 on white and is returned unchanged; on #222222 it is lightened only
    // until it reaches 4.5 and stays below 5.2; orange on tan is darkened with its hue kept within
    // 3 degrees; and when 7:1 against both black and white cannot be met, one of the two ends is
    // returned.
    void readableShadeKeepsTheColourWhereItCan() {
        const QColor grey(0x75, 0x75, 0x75);
        // Reads already: unchanged.
        QCOMPARE(AppTheme::readableShade(grey, {QColor(Qt::white)}, 3.0), grey);
        // Lighter on a dark ground, darker on a light one, just far enough.
        const QColor onDark = AppTheme::readableShade(grey, {QColor(0x22, 0x22, 0x22)});
        QVERIFY(onDark.lightness() > grey.lightness());
        QVERIFY(AppTheme::contrast(onDark, QColor(0x22, 0x22, 0x22)) >= 4.5);
        QVERIFY(AppTheme::contrast(onDark, QColor(0x22, 0x22, 0x22)) < 5.2);
        const QColor orange(0xFF, 0x98, 0x00);
        const QColor onTan = AppTheme::readableShade(orange, {QColor(0xD4, 0xB8, 0x9A)});
        QVERIFY(onTan.lightness() < orange.lightness());
        QVERIFY(std::abs(onTan.hsvHue() - orange.hsvHue()) <= 3);
        // No shade stands out 7:1 from both a black and a white ground: the end that does best.
        const QColor neither = AppTheme::readableShade(grey, {QColor(Qt::black), QColor(Qt::white)}, 7.0);
        QVERIFY(neither == QColor(Qt::white) || neither == QColor(Qt::black));
    }

    // A widget's own style sheet in palette names follows every theme change.
    void aWidgetsOwnSheetFollowsTheTheme() {
        // ThemeFollower keeps a sheet written in palette names and an icon builder; each theme
        // change reapplies the sheet and builds the icon again, which `drawn` counts.
        AppTheme::apply();
        QWidget page;
        auto* box = new QFrame(&page);
        box->resize(40, 40);
        ThemeFollower::styleSheet(box, QStringLiteral("QFrame { background-color: @cardBackground; }"));
        auto* button = new QPushButton(QStringLiteral("Go"), &page);
        button->move(0, 50);
        int drawn = 0;
        ThemeFollower::icon(button, [&drawn] {
            ++drawn;
            QPixmap pixmap(8, 8);
            pixmap.fill(AppTheme::primaryTextShown());
            return QIcon(pixmap);
        });
        page.show();
        QCOMPARE(box->grab().toImage().pixelColor(20, 20).rgb(), AppColors::cardBackground().rgb());
        // The callback is registered only after the first check; init and cleanup clear it again
        // for the other tests.
        AppColors::registerThemeChangeCallback([] { AppTheme::apply(); });
        for (const QString& theme : {QStringLiteral("cyberpunk"), QStringLiteral("cream")}) {
            const int before = drawn;
            AppColors::applyTheme(theme);
            QCOMPARE(box->grab().toImage().pixelColor(20, 20).rgb(), AppColors::cardBackground().rgb());
            QVERIFY(drawn > before);
            QCOMPARE(button->icon().pixmap(8, 8).toImage().pixelColor(4, 4).rgb(),
                     AppTheme::primaryTextShown().rgb());
        }
    }

    // The finder of colour literals finds every way a colour is written, and
    // nothing else.
    void aColourLiteralIsFound_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("found");
        QTest::newRow("six digits") << R"(label->setStyleSheet("color: #4CAF50;");)" << true;
        QTest::newRow("three digits") << R"(QStringLiteral("color: #fff"))" << true;
        QTest::newRow("eight digits") << R"(QColor::fromString("#FF121212"))" << true;
        QTest::newRow("QColor from numbers") << "QColor(0x4C, 0xAF, 0x50)" << true;
        QTest::newRow("a QColor variable from numbers") << "const QColor green(76, 175, 80);" << true;
        QTest::newRow("QColor from a number") << "QColor(0xF44336)" << true;
        QTest::newRow("QColor::fromRgb") << "QColor::fromRgb(QRgb(0xFF000000u | value))" << true;
        QTest::newRow("QColor from a text") << R"(QColor(QStringLiteral("orange")))" << true;
        QTest::newRow("a named Qt colour") << "painter.setPen(QPen(Qt::white, 1.5));" << true;
        QTest::newRow("QColor of a named Qt colour") << "QColor(Qt::gray)" << true;
        QTest::newRow("rgba") << R"x(QStringLiteral("rgba(0, 0, 0, 0.95)"))x" << true;
        QTest::newRow("a colour word in a sheet") << R"("QPushButton { color: white; }")" << true;
        QTest::newRow("a colour word in a border") << R"("border: 1px solid red;")" << true;
        QTest::newRow("bare six-digit numbers") << R"(primary("Red", {0xFFEBEE, 0xFFCDD2}),)" << true;
        QTest::newRow("a bare eight-digit number") << "const QRgb shade = 0xFF6A2A2Du;" << true;
        QTest::newRow("a bare number handed on") << "mix(rgb, 0x000000, toBlack)" << true;
        QTest::newRow("qRgb") << "image.fill(qRgb(20, 30, 40));" << true;
        QTest::newRow("qRgba") << "const QRgb shadow = qRgba(0, 0, 0, 128);" << true;
        QTest::newRow("QColor in braces") << "return QColor{76, 175, 80};" << true;
        QTest::newRow("QColorConstants") << "painter.setPen(QColorConstants::Svg::orange);" << true;
        // The rows below are numbers and names that look like colours but are not; each must give
        // no hit.
        QTest::newRow("a mask") << "m_model.pickWheelColor(color.rgb() & 0xFFFFFF);" << false;
        QTest::newRow("bounds") << "if (code > 0x10FFFF || code == 0xFFFFFFFF || cp <= 0x10FFFF)" << false;
        QTest::newRow("a compound mask") << "crc ^= 0xEDB88320u;" << false;
        QTest::newRow("a short number") << "const int low = value & 0xFF; const int key = 0x1F;" << false;
        // Eleven hex digits are neither six nor eight, so this number is not a colour.
        QTest::newRow("a longer number") << "constexpr uint64_t kPrime = 0x100000001B3;" << false;
        QTest::newRow("a preprocessor line") << "#define VANTREL_VERSION \"0.0.0\"" << false;
        // "#addButton" starts with hex letters, but the letter after them stops the hex pattern.
        QTest::newRow("an object name in a sheet")
            << R"("QLabel#addButton { color: @textPrimary; }")" << false;
        QTest::newRow("a fixed colour's name") << R"("QLabel { color: @white; }")" << false;
        QTest::newRow("transparent") << "pixmap.fill(Qt::transparent);" << false;
        QTest::newRow("a palette colour") << "QColor colour = AppColors::cardBackground();" << false;
        QTest::newRow("a colour kept in a variable") << "QColor(c.red, c.green, c.blue, c.alpha)" << false;
        QTest::newRow("a comment line") << "// white text on a #255063 fill" << false;
    }
    void aColourLiteralIsFound() {
        QFETCH(QString, line);
        QFETCH(bool, found);
        QCOMPARE(!colourLiterals(line).isEmpty(), found);
    }

    // No colour value is written outside the theme code: screens, widgets,
    // dialogs and core name palette colours (AppColors), derived ones
    // (AppTheme) or the fixed ones (FixedColors). The exceptions are the
    // stream overlay's colours, which are data, not theme: its default
    // colours are stored texts the player edits, shown by the overlay pages,
    // not by this interface; and the colour picker's Material palettes and
    // the white and black its shades are mixed towards, the colours offered
    // to the player for the overlay, the same in every theme.
    void noColourIsWrittenOutsideTheTheme() {
        // The two files exempt from the scan, as paths relative to src.
        const QStringList overlayData{QStringLiteral("core/models/overlay_models.h"),
                                      QStringLiteral("core/view_models/color_picker_model.cpp")};
        // Scans app and core, leaving out app/theme/, where the theme's own colour values belong.
        const auto files =
            sources({QStringLiteral("app"), QStringLiteral("core")}, QStringLiteral("app/theme/"));
        // More than 300 files must be scanned, so a wrong src path that finds nothing fails
        // instead of passing with an empty result.
        QVERIFY2(files.size() > 300, qPrintable(QString::number(files.size())));
        QStringList found;
        for (const auto& [path, lines] : files) {
            if (overlayData.contains(path))
                continue;
            for (qsizetype i = 0; i < lines.size(); ++i) {
                for (const QString& literal : colourLiterals(lines[i]))
                    found.append(QStringLiteral("%1:%2: %3").arg(path).arg(i + 1).arg(literal));
            }
        }
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }

    // Widgets follow the text size one way, through ThemeFollower (which
    // also follows the theme); only the shell, which restyles the whole
    // application, listens to the multiplier itself.
    void theTextSizeIsFollowedOneWay() {
        // The two files allowed to listen to the multiplier, relative to src.
        const QStringList listeners{QStringLiteral("app/utils/theme_follower.cpp"), QStringLiteral("app/my_app.cpp")};
        QStringList found;
        for (const auto& [path, lines] : sources({QStringLiteral("app")}, QStringLiteral("app/theme/"))) {
            if (listeners.contains(path))
                continue;
            for (qsizetype i = 0; i < lines.size(); ++i) {
                // A plain text search, so a comment that names the signal counts as a use too.
                if (lines[i].contains(QLatin1String("fontSizeMultiplierChanged")))
                    found.append(QStringLiteral("%1:%2").arg(path).arg(i + 1));
            }
        }
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }

    void aTextColourTakingAFillIsFound_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("found");
        QTest::newRow("primary") << R"("QLabel { color: @primaryText; }")" << true;
        QTest::newRow("secondary, first in the rule") << R"("color: @secondaryText;")" << true;
        QTest::newRow("muted, on a selection") << R"("selection-color: @mutedText;")" << true;
        QTest::newRow("a fill") << R"("background-color: @primaryText;")" << false;
        QTest::newRow("a border") << R"("border-color: @mutedText;")" << false;
        // "@textPrimary" is the readable shade, so it is allowed.
        QTest::newRow("the readable shade") << R"("color: @textPrimary;")" << false;
        QTest::newRow("the error text on its own fill") << R"("color: @errorText;")" << false;
    }
    void aTextColourTakingAFillIsFound() {
        QFETCH(QString, line);
        QFETCH(bool, found);
        QCOMPARE(!textTakingAFill(line).isEmpty(), found);
    }

    // Text in a style sheet is drawn in the readable shades of the primary,
    // secondary and muted text colours, never in the palette colours
    // themselves (the fills of raised buttons and the like).
    void noStyleSheetDrawsTextInAFill() {
        // Scans all of app, the theme folder included, since no skip prefix is given.
        const auto files = sources({QStringLiteral("app")});
        QStringList found;
        for (const auto& [path, lines] : files) {
            for (qsizetype i = 0; i < lines.size(); ++i) {
                for (const QString& use : textTakingAFill(lines[i]))
                    found.append(QStringLiteral("%1:%2: %3").arg(path).arg(i + 1).arg(use));
            }
        }
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }

    // The colours that are the same in every theme, by value and by name.
    void fixedColoursKeepTheirValues() {
        QCOMPARE(hex(FixedColors::success().rgba()), QStringLiteral("FF4CAF50"));
        QCOMPARE(hex(FixedColors::warning().rgba()), QStringLiteral("FFFF9800"));
        QCOMPARE(hex(FixedColors::danger().rgba()), QStringLiteral("FFF44336"));
        QCOMPARE(FixedColors::byName(QStringLiteral("success")), FixedColors::success());
        QCOMPARE(FixedColors::byName(QStringLiteral("white")), QColor(Qt::white));
        QVERIFY(!FixedColors::byName(QStringLiteral("primaryText")));
        AppColors::setOceanTheme();
        // withColours replaces each fixed colour name with its rgba() form, alpha included,
        // whatever the current theme.
        QCOMPARE(AppTheme::withColours(QStringLiteral("color: @white; background: @success;")),
                 QStringLiteral("color: rgba(255, 255, 255, 255); background: rgba(76, 175, 80, 255);"));
        // The theme selector's previews.
        const auto preview = [](const QString& id) {
            QStringList values;
            for (const QColor& colour : FixedColors::themePreview(id))
                values.append(hex(colour.rgba()));
            return values;
        };
        // Each preview is three colours; an unknown id gives the standard dark theme's preview,
        // whose first two values are that theme's primaryBackground and cardBackground in the
        // table.
        QCOMPARE(preview(QStringLiteral("matrix")), (QStringList{"FF000000", "FF0A0A0A", "FF00FF00"}));
        QCOMPARE(preview(QStringLiteral("cyberpunk")), (QStringList{"FF0A0A1A", "FF764D5F", "FF818A8E"}));
        QCOMPARE(preview(QStringLiteral("nope")), (QStringList{"FF121212", "FF141318", "FF222222"}));
    }

    // A tint set as a widget's sheet keeps its alpha, and the sheet is set
    // only when it changes.
    void aShadedSheetKeepsTheTintsAlpha() {
        // The tint keeps its alpha of 128 in the sheet text; with a black surface to read on it is
        // drawn in another shade, still with alpha 128; an invalid colour clears the sheet.
        QLabel label;
        QColor tint = FixedColors::success();
        tint.setAlpha(128);
        ShadedSheet::set(&label, QStringLiteral("color: %1;"), tint, {});
        QCOMPARE(label.styleSheet(), QStringLiteral("color: rgba(76, 175, 80, 128);"));
        // Drawn lighter where it would not read (over the dark page), still half see-through.
        ShadedSheet::set(&label, QStringLiteral("color: %1;"), tint, {FixedColors::black()});
        QVERIFY(label.styleSheet().endsWith(QStringLiteral(", 128);")));
        QVERIFY(label.styleSheet() != QStringLiteral("color: rgba(76, 175, 80, 128);"));
        ShadedSheet::set(&label, QStringLiteral("color: %1;"), QColor(), {});
        QVERIFY(label.styleSheet().isEmpty());
    }

    // After a theme is applied, the sheet must contain no palette name left unreplaced; a failure
    // prints 40 characters from the first "@".
    void theStyleSheetNamesOnlyPaletteColours() {
        for (const QString& theme : kThemes) {
            AppColors::applyTheme(theme);
            const QString sheet = AppTheme::styleSheet();
            QVERIFY2(!sheet.contains(QLatin1Char('@')),
                     qPrintable(sheet.mid(sheet.indexOf(QLatin1Char('@')), 40)));
            QVERIFY(sheet.contains(AppTheme::css(AppColors::Role::primaryBackground)));
        }
    }
};

QTEST_MAIN(TestAppColors)
#include "tst_app_colors.moc"
