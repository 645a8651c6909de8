// The settings screen's plain rules: name cleaning, the font-size slider,
// the theme table, the overlay colour texts, addresses and colour picker, and
// the texts of the account card.
#include "platform/http_client.h"
#include "services/firebase_rest_service.h"
#include "test_support.h"
#include "view_models/color_picker_model.h"
#include "view_models/settings_rules.h"

#include <QtTest>

using SettingsRules::RgbaColor;

// Registers RgbaColor as a metatype so it can serve as a QTest data column and be read back with
// QFETCH.
Q_DECLARE_METATYPE(RgbaColor)

class TestSettingsRules : public QObject {
    Q_OBJECT
private slots:
    // Cleaning keeps at most 100 characters and turns inner line breaks into blanks, one for one.
    // It drops every other control character except tab. It trims only trailing blanks, the
    // no-break space included, so leading blanks survive.
    void sanitizeText_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        const QString hundred = QString(100, QLatin1Char('a'));
        QTest::newRow("150 characters keep the first 100") << QString(150, QLatin1Char('a')) << hundred;
        // The 100-character cut lands just after the two blanks that follow 98 b's, and the trim
        // that runs after the cut removes them.
        QTest::newRow("a cut that ends in blanks loses them")
            << QString(98, QLatin1Char('b')) + QStringLiteral("  ccc") << QString(98, QLatin1Char('b'));
        QTest::newRow("CR LF at the end goes") << QStringLiteral("  Ana\r\n") << QStringLiteral("  Ana");
        // CR and LF each become one blank, so CRLF turns into two blanks between A and B.
        QTest::newRow("line breaks inside become blanks") << QStringLiteral("A\r\nB\nC") << QStringLiteral("A  B C");
        QTest::newRow("a tab inside stays") << QStringLiteral("Ana\tMaria") << QStringLiteral("Ana\tMaria");
        QTest::newRow("BEL and NUL are dropped")
            << QStringLiteral("An") + QChar(0x07) + QChar(0) + QStringLiteral("a") << QStringLiteral("Ana");
        QTest::newRow("other controls are dropped")
            << QStringLiteral("A") + QChar(0x0B) + QChar(0x0C) + QChar(0x1F) + QStringLiteral("B") << QStringLiteral("AB");
        // Input made only of whitespace trims down to an empty QString.
        QTest::newRow("blanks only give empty") << QStringLiteral("   \t ") << QString();
        QTest::newRow("no-break space at the end goes") << QStringLiteral("Ana") + QChar(0x00A0) << QStringLiteral("Ana");
        // Markup is neither stripped nor escaped.
        QTest::newRow("markup stays text") << QStringLiteral("<b>Ana</b>") << QStringLiteral("<b>Ana</b>");
    }
    void sanitizeText() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(SettingsRules::sanitizeText(input), expected);
    }

    // The multiplier is shown as a whole percent, e.g. 1.15 becomes 115% and 0.5 becomes 50%.
    void percentTexts_data() {
        QTest::addColumn<double>("multiplier");
        QTest::addColumn<QString>("text");
        QTest::newRow("0.5") << 0.5 << "50%";
        QTest::newRow("1.0") << 1.0 << "100%";
        QTest::newRow("1.15 rounds") << 1.15 << "115%";
        QTest::newRow("1.149 rounds down") << 1.149 << "115%";
        QTest::newRow("2.0") << 2.0 << "200%";
    }
    void percentTexts() {
        QFETCH(double, multiplier);
        QFETCH(QString, text);
        QCOMPARE(SettingsRules::percentText(multiplier), text);
    }

    // Step s maps to 0.5 + 0.05 * s and is capped at step 30 (2.0); step 13 gives 0.5 + 0.65 =
    // 1.15. The reverse mapping clamps into 0..30, so 0.1 gives 0 and 5.0 gives 30. The loop
    // checks that every step survives the round trip.
    void theSliderHasThirtyStepsOfFiveHundredths() {
        QCOMPARE(SettingsRules::fontSizeOfStep(0), 0.5);
        QCOMPARE(SettingsRules::fontSizeOfStep(10), 1.0);
        QCOMPARE(SettingsRules::fontSizeOfStep(13), 1.15);
        QCOMPARE(SettingsRules::fontSizeOfStep(30), 2.0);
        QCOMPARE(SettingsRules::fontSizeOfStep(31), 2.0);
        QCOMPARE(SettingsRules::fontSizeStep(1.15), 13);
        QCOMPARE(SettingsRules::fontSizeStep(0.1), 0);
        QCOMPARE(SettingsRules::fontSizeStep(5.0), 30);
        for (int step = 0; step <= 30; ++step)
            QCOMPARE(SettingsRules::fontSizeStep(SettingsRules::fontSizeOfStep(step)), step);
    }

    // Hex text is read only as # followed by 6 digits (RRGGBB, opaque) or 8 digits (AARRGGBB,
    // alpha first). Any other length, a leading blank or a colour name falls back to the default
    // RgbaColor, which the row names call white. Only a bad hex digit or an unreadable number
    // writes a log line.
    void parseColor_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<RgbaColor>("color");
        QTest::addColumn<bool>("logged");
        QTest::newRow("#FFFFFF") << "#FFFFFF" << RgbaColor{255, 255, 255, 255} << false;
        QTest::newRow("#RRGGBB") << "#102030" << RgbaColor{0x10, 0x20, 0x30, 255} << false;
        QTest::newRow("#AARRGGBB") << "#80FF0000" << RgbaColor{255, 0, 0, 0x80} << false;
        QTest::newRow("#FFF is white") << "#FFF" << RgbaColor{} << false;
        QTest::newRow("a leading blank is white") << " #000000" << RgbaColor{} << false;
        QTest::newRow("a bad digit is white and logged") << "#GG0000" << RgbaColor{} << true;
        // Alpha is a 0..1 fraction scaled to 0..255 and rounded: 0.95 * 255 = 242.25 gives 242.
        QTest::newRow("rgba") << "rgba(0, 0, 0, 0.95)" << RgbaColor{0, 0, 0, 242} << false;
        // Channels are cut to their low byte rather than clamped: 300 - 256 = 44.
        QTest::newRow("red 300 keeps its low byte") << "rgba(300, 0, 0, 1)" << RgbaColor{44, 0, 0, 255} << false;
        // 1.5 * 255 = 382.5 rounds to 383, whose low byte is 127.
        QTest::newRow("alpha 1.5 keeps its low byte") << "rgba(0, 0, 0, 1.5)" << RgbaColor{0, 0, 0, 127} << false;
        QTest::newRow("rgba with three numbers is white") << "rgba(1, 2, 3)" << RgbaColor{} << false;
        // The function names match case-sensitively, so only lowercase rgb and rgba are read.
        QTest::newRow("RGB in capitals is white") << "RGB(1, 2, 3)" << RgbaColor{} << false;
        QTest::newRow("rgb") << "rgb(1, 2, 3)" << RgbaColor{1, 2, 3, 255} << false;
        // The pattern is searched for rather than matched against the whole text, so trailing text
        // is ignored; 0.5 * 255 = 127.5 rounds to 128.
        QTest::newRow("text around the match") << "rgba(9,8,7,0.5) trailing" << RgbaColor{9, 8, 7, 128} << false;
        QTest::newRow("an alpha that is no number") << "rgba(1, 2, 3, 1.2.3)" << RgbaColor{} << true;
        // Twenty digits overflow the channel number. This counts as a parse error and is logged.
        QTest::newRow("a channel too large") << "rgb(99999999999999999999, 0, 0)" << RgbaColor{} << true;
        QTest::newRow("a name is white") << "red" << RgbaColor{} << false;
    }
    void parseColor() {
        QFETCH(QString, text);
        QFETCH(RgbaColor, color);
        QFETCH(bool, logged);
        // The temporary data folder and the recording log exist only for this row, so each row
        // checks just its own log output.
        TempDataDir data;
        RecordingLog log;
        QCOMPARE(SettingsRules::parseColor(text), color);
        // The expected log text is the fixed prefix, the input and " - ". Whether it appears must
        // match the logged column.
        QCOMPARE(log.mentions(QStringLiteral("Error parsing color: ") + text + QStringLiteral(" - ")), logged);
    }

    void colorToRgbaString_data() {
        QTest::addColumn<RgbaColor>("color");
        QTest::addColumn<QString>("text");
        QTest::newRow("opaque red") << RgbaColor{255, 0, 0, 255} << "rgba(255, 0, 0, 1.00)";
        QTest::newRow("242 gives 0.95") << RgbaColor{0, 0, 0, 242} << "rgba(0, 0, 0, 0.95)";
        QTest::newRow("transparent") << RgbaColor{1, 2, 3, 0} << "rgba(1, 2, 3, 0.00)";
    }
    // Alpha is written as a fraction with two decimals: 242 / 255 = 0.949 prints as 0.95. The
    // second check shows that parseColor reads that text back to the same colour.
    void colorToRgbaString() {
        QFETCH(RgbaColor, color);
        QFETCH(QString, text);
        QCOMPARE(SettingsRules::colorToRgbaString(color), text);
        QCOMPARE(SettingsRules::parseColor(text), color);
    }

    // The ids come back in this fixed order, and the last swatch carries the label Matrix.
    void theThemeTableHasEightThemesInOrder() {
        QStringList ids;
        for (const auto& swatch : SettingsRules::themeSwatches())
            ids.append(swatch.id);
        QCOMPARE(ids, (QStringList{"standard_dark", "cream", "ocean", "berry", "brick", "forest", "cyberpunk",
                                   "matrix"}));
        QCOMPARE(SettingsRules::themeSwatches().last().label, QStringLiteral("Matrix"));
    }

    // The offered families are a fixed list of nine. A stored family already in the list changes
    // nothing. One outside it is appended as a tenth, so the current choice can still be shown.
    void fontFamiliesAddAStoredOneAtTheEnd() {
        QCOMPARE(SettingsRules::overlayFontFamilies().size(), 9);
        QCOMPARE(SettingsRules::fontFamilyChoices(QStringLiteral("Teko")), SettingsRules::overlayFontFamilies());
        const QStringList extra = SettingsRules::fontFamilyChoices(QStringLiteral("Comic Sans MS"));
        QCOMPARE(extra.size(), 10);
        QCOMPARE(extra.last(), QStringLiteral("Comic Sans MS"));
    }

    // Each separate page sits under the base address, takes the side as its query and has a fixed
    // width x height size text. The single page has no query.
    void separateUrlsHaveTheirSizes() {
        const auto urls = SettingsRules::separateSourceUrls(QStringLiteral("http://localhost:8080"), QStringLiteral("player2"));
        QCOMPARE(urls.size(), 3);
        QCOMPARE(urls[0].url, QStringLiteral("http://localhost:8080/overlay-title.html?side=player2"));
        QCOMPARE(urls[0].size, QStringLiteral("600x180"));
        QCOMPARE(urls[1].url, QStringLiteral("http://localhost:8080/overlay-rules.html?side=player2"));
        QCOMPARE(urls[1].size, QStringLiteral("800x600"));
        QCOMPARE(urls[2].url, QStringLiteral("http://localhost:8080/overlay-units.html?side=player2"));
        QCOMPARE(urls[2].size, QStringLiteral("800x960"));
        QCOMPARE(SettingsRules::singleSourceUrl(QStringLiteral("http://localhost:9")),
                 QStringLiteral("http://localhost:9/overlay.html"));
    }

    // The card prefers the user name and falls back to the email. The separate email line appears
    // only when a name is shown, so with no name it is nullopt.
    void loggedInTexts() {
        QCOMPARE(SettingsRules::loggedInAsText(QStringLiteral("ada"), QStringLiteral("a@x.org")),
                 QStringLiteral("Logged in as: ada"));
        QCOMPARE(SettingsRules::emailLineText(QStringLiteral("ada"), QStringLiteral("a@x.org")),
                 std::optional<QString>(QStringLiteral("Email: a@x.org")));
        QCOMPARE(SettingsRules::loggedInAsText(QString(), QStringLiteral("a@x.org")),
                 QStringLiteral("Logged in as: a@x.org"));
        QCOMPARE(SettingsRules::emailLineText(QString(), QStringLiteral("a@x.org")), std::nullopt);
    }

    // Transport errors and any error text containing TimeoutException count as network trouble.
    // The wrong-password code is accepted in both its dashed and its underscored capital spelling.
    // An unlisted code such as USER_DISABLED gets the general message.
    void loginErrorMessages() {
        QCOMPARE(SettingsRules::loginErrorMessage(HttpTransportError(QStringLiteral("refused"), false)),
                 QStringLiteral("Network error. Please check your connection and try again."));
        QCOMPARE(SettingsRules::loginErrorMessage(AppException(QStringLiteral("TimeoutException after 5s"))),
                 QStringLiteral("Network error. Please check your connection and try again."));
        QCOMPARE(SettingsRules::loginErrorMessage(FirebaseAuthException(QStringLiteral("user-not-found"), QStringLiteral("x"))),
                 QStringLiteral("No user found with that email."));
        QCOMPARE(SettingsRules::loginErrorMessage(FirebaseAuthException(QStringLiteral("INVALID_PASSWORD"), QStringLiteral("x"))),
                 QStringLiteral("Incorrect password."));
        QCOMPARE(SettingsRules::loginErrorMessage(FirebaseAuthException(QStringLiteral("wrong-password"), QStringLiteral("x"))),
                 QStringLiteral("Incorrect password."));
        QCOMPARE(SettingsRules::loginErrorMessage(FirebaseAuthException(QStringLiteral("USER_DISABLED"), QStringLiteral("x"))),
                 QStringLiteral("Failed to log in. Please check your email and password and try again."));
    }

    void emailFromToken() {
        // Payload {"email":"ada@example.com"} without its trailing "=".
        const QByteArray payload = QByteArray("{\"email\":\"ada@example.com\"}").toBase64(
            QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        // The token is three dot-separated parts. Only the middle one is decoded, as URL-safe
        // base64 without padding, and its email field is returned.
        const QString token = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") + QString::fromLatin1(payload) + QStringLiteral(".sig");
        QCOMPARE(SettingsRules::emailFromToken(token), std::optional<QString>(QStringLiteral("ada@example.com")));
        // A token without dots gives nullopt. A middle part that cannot be decoded throws, which
        // thrownErrorText turns into non-empty text.
        QCOMPARE(SettingsRules::emailFromToken(QStringLiteral("onlyonepart")), std::nullopt);
        QVERIFY(!thrownErrorText([] { SettingsRules::emailFromToken(QStringLiteral("a.%%%.c")); }).isEmpty());
    }

    // An empty timestamp gives no line. Otherwise the UTC ISO time is converted to the machine's
    // local zone before formatting, so the expected text is built the same way and the test passes
    // in any zone.
    void lastSyncedIsLocalTime() {
        QCOMPARE(SettingsRules::lastSyncedText(QString()), std::nullopt);
        const QString text = *SettingsRules::lastSyncedText(QStringLiteral("2026-12-15T01:02:03.456Z"));
        const QDateTime local = QDateTime(QDate(2026, 12, 15), QTime(1, 2, 3, 456), Qt::UTC).toLocalTime();
        QCOMPARE(text, QStringLiteral("Last synced: ") + local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }

    // ---- The overlay colour picker ----------------------------------------------

    void thePickerStartsWhereTheColourIs_data() {
        // The model looks for the start colour among the palettes of each type. Shade index 5 is
        // the 500 shade of a primary palette, and the row names give palette 0 as red and 18 as
        // blue grey. A colour found in no palette opens the wheel, and so does a translucent one,
        // but with no shade selected.
        QTest::addColumn<RgbaColor>("start");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("palette");
        QTest::addColumn<int>("shade");
        using Type = ColorPickerModel::Type;
        QTest::newRow("red 500") << RgbaColor{0xF4, 0x43, 0x36, 255} << int(Type::primary) << 0 << 5;
        QTest::newRow("blue grey 900") << RgbaColor{0x26, 0x32, 0x38, 255} << int(Type::primary) << 18 << 9;
        QTest::newRow("pink A400") << RgbaColor{0xF5, 0x00, 0x57, 255} << int(Type::accent) << 1 << 2;
        // White opens the wheel, whose shade list puts the wheel colour itself at index 5.
        QTest::newRow("white: in no palette") << RgbaColor{255, 255, 255, 255} << int(Type::wheel) << -1 << 5;
        QTest::newRow("red 500 at 0.95: the wheel, no shade")
            << RgbaColor{0xF4, 0x43, 0x36, 242} << int(Type::wheel) << -1 << -1;
    }
    void thePickerStartsWhereTheColourIs() {
        QFETCH(RgbaColor, start);
        QFETCH(int, type);
        QFETCH(int, palette);
        QFETCH(int, shade);
        // chosen() starts as the exact colour given, alpha included, whichever type the model
        // opens on.
        const ColorPickerModel model(start);
        QCOMPARE(int(model.type()), type);
        QCOMPARE(model.paletteIndex(), palette);
        QCOMPARE(model.shadeIndex(), shade);
        QCOMPARE(model.chosen(), start);
    }

    void everyPickBecomesTheChosenColour() {
        using Type = ColorPickerModel::Type;
        // Translucent black opens the wheel. Its shades are built from the opaque colour, which
        // sits at index 5.
        ColorPickerModel model(RgbaColor{0, 0, 0, 242});
        QCOMPARE(model.shades().size(), 10);
        QCOMPARE(model.shades()[5], 0x000000u);
        // Switching type searches that type's palettes for the chosen colour. Translucent black is
        // in none of them, so no palette is selected and no shades are offered.
        model.setType(Type::primary);
        QCOMPARE(model.paletteIndex(), -1);
        QVERIFY(model.shades().isEmpty());
        // Picking a palette chooses its shade at index 5, at full opacity.
        model.pickPalette(5); // blue 500
        QCOMPARE(model.chosen(), (RgbaColor{0x21, 0x96, 0xF3, 255}));
        model.pickShade(0);
        QCOMPARE(model.chosen(), (RgbaColor{0xE3, 0xF2, 0xFD, 255}));
        // The accent palettes do not hold it; back on Primary it is found again.
        model.setType(Type::accent);
        QCOMPARE(model.paletteIndex(), -1);
        QCOMPARE(model.chosen(), (RgbaColor{0xE3, 0xF2, 0xFD, 255}));
        // Returning to Primary runs the search again and reselects palette 5, shade 0.
        model.setType(Type::primary);
        QCOMPARE(model.paletteIndex(), 5);
        QCOMPARE(model.shadeIndex(), 0);
        // Custom has no swatches.
        model.setType(Type::custom);
        QVERIFY(model.palettes().isEmpty());
        QVERIFY(model.shades().isEmpty());
        // The wheel starts at the chosen colour and offers its shades.
        model.setType(Type::wheel);
        QCOMPARE(model.wheelColor(), 0xE3F2FDu);
        // A wheel pick is opaque and rebuilds the shade list: the picked colour at index 5,
        // lighter shades before it and darker ones after.
        model.pickWheelColor(0x336699);
        QCOMPARE(model.chosen(), (RgbaColor{0x33, 0x66, 0x99, 255}));
        const QList<uint32_t> shades = model.shades();
        QCOMPARE(shades[5], 0x336699u);
        QCOMPARE(shades.first(), 0xEBF0F5u);
        QCOMPARE(shades.last(), 0x14293Du);
        // Picking a shade changes the chosen colour but not the wheel colour, so the shades
        // offered stay the same.
        model.pickShade(9);
        QCOMPARE(model.chosen(), (RgbaColor{0x14, 0x29, 0x3D, 255}));
        QCOMPARE(model.wheelColor(), 0x336699u); // the shades stay those of the wheel colour
        // Out-of-range picks change nothing.
        model.pickShade(10);
        // The wheel offers no palettes, so palette 0 is out of range here too.
        model.pickPalette(0);
        QCOMPARE(model.chosen(), (RgbaColor{0x14, 0x29, 0x3D, 255}));
    }

    void thePaletteTables() {
        // Primary palettes hold 10 shades each and accent palettes 4. Only four types are offered
        // in the picker, but the other types still have labels.
        QCOMPARE(ColorPickerModel::primaryPalettes().size(), 19);
        QCOMPARE(ColorPickerModel::accentPalettes().size(), 16);
        for (const auto& palette : ColorPickerModel::primaryPalettes())
            QCOMPARE(palette.shades.size(), 10);
        for (const auto& palette : ColorPickerModel::accentPalettes())
            QCOMPARE(palette.shades.size(), 4);
        QStringList labels;
        for (auto type : ColorPickerModel::offeredTypes())
            labels << ColorPickerModel::typeLabel(type);
        QCOMPARE(labels, (QStringList{"Primary", "Accent", "Custom", "Wheel"}));
        QCOMPARE(ColorPickerModel::typeLabel(ColorPickerModel::Type::blackWhite), QStringLiteral("Black & White"));
        QCOMPARE(ColorPickerModel::typeLabel(ColorPickerModel::Type::primaryAndAccent),
                 QStringLiteral("Primary & Accent"));
        QCOMPARE(ColorPickerModel::typeLabel(ColorPickerModel::Type::option), QStringLiteral("Option"));
    }
};

QTEST_GUILESS_MAIN(TestSettingsRules)
#include "tst_settings_rules.moc"
