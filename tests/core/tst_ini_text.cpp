// The preferences file's INI text: what it writes reads back the same, and
// reads the same in Qt's own INI reader (files written by either are
// exchangeable); damaged text is recognised instead of read as partly empty.
#include "utils/ini_text.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QMap<QString, QString> readWithQSettings(const QString& path) {
    QSettings settings(path, QSettings::IniFormat);
    QMap<QString, QString> values;
    for (const QString& key : settings.allKeys())
        values.insert(key, settings.value(key).toString());
    return values;
}

} // namespace

class TestIniText : public QObject {
    Q_OBJECT
private slots:
    // Each row is a value that INI text must escape or quote: blanks at the ends, separators,
    // quotes, backslashes, line breaks, control characters, non-ASCII text, and values that start
    // with "@". Qt's reader treats a leading "@" as the start of a typed value such as
    // "@ByteArray(...)".
    void valuesRoundTrip_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "selected_theme"
                               << "standard_dark";
        QTest::newRow("empty") << "used_weapons_player1_r1"
                               << "";
        QTest::newRow("blanks at the ends") << "k"
                                            << "  padded  ";
        QTest::newRow("separators") << "k"
                                    << "a:1,b:2;c=3";
        QTest::newRow("quotes and backslashes") << "k"
                                                << "say \"hi\" \\ back\\slash\\";
        QTest::newRow("line breaks and tabs") << "k"
                                              << "line one\nline two\r\n\ttabbed";
        // A control character sits right before hex digits. If its escape took in the digits after
        // it, this row would no longer read back the same.
        QTest::newRow("control then hex digit") << "k"
                                                << QString::fromUtf8("a\x01"
                                                                     "0F\x1f"
                                                                     "b\x7f"
                                                                     "c");
        // The same check for NUL: the digit after it must stay a separate character.
        QTest::newRow("NUL then digit") << "k" << QString(QChar(0)) + QStringLiteral("7");
        QTest::newRow("non-ASCII") << "k" << QStringLiteral("Orks – Waaagh! ünd Ædë");
        QTest::newRow("emoji") << "k" << QStringLiteral("🗡️ Blades 🛡️");
        // Qt's own writer turns a lone surrogate into a replacement character;
        // ours keeps it (only that direction is checked).
        QTest::newRow("lone surrogate") << "k" << QString(QChar(0xD800)) + QStringLiteral("A");
        // A text value that only looks like Qt's "@Type(...)" form must read back as that text in
        // both readers.
        QTest::newRow("leading at") << "k"
                                    << "@ByteArray(not bytes)";
        QTest::newRow("double at") << "k"
                                   << "@@x";
        // A multi-line XML value whose attributes hold quotes, commas and semicolons, stored under
        // its own key.
        QTest::newRow("roster XML") << "opponent_list_xml"
                                    << "<?xml version=\"1.0\"?>\n<roster id=\"a\" name=\"A, B; C\">\n  "
                                       "<forces/>\n</roster>\n";
        // These rows check that key names are escaped as well, so both readers give back exactly
        // the same key.
        QTest::newRow("key with blanks and symbols") << "my key/with %odd=chars;"
                                                     << "v";
        QTest::newRow("key non-ASCII") << QStringLiteral("clé_ü_€") << "v";
        // Every character is kept, whatever stands next to an escape.
        const QChar bom(0xFEFF);
        QTest::newRow("control then U+FEFF") << "k" << QStringLiteral("a\x01") + bom + QStringLiteral("b");
        QTest::newRow("line break then U+FEFF") << "k" << QStringLiteral("a\n") + bom;
        QTest::newRow("quote then U+FEFF") << "k" << QStringLiteral("\"") + bom + QStringLiteral("\"");
        QTest::newRow("U+FEFF first, quoted") << "k" << QString(bom) + QStringLiteral("; x");
        QTest::newRow("U+FEFF alone") << "k" << QString(bom);
        QTest::newRow("U+FEFF twice after a tab")
            << "k" << QStringLiteral("\t") + bom + bom + QStringLiteral("z");
        QTest::newRow("U+FEFF then hex digits")
            << "k" << QStringLiteral("\x02") + bom + QStringLiteral("Fe12");
        QTest::newRow("control then hex digits") << "k"
                                                 << QStringLiteral("\x1b"
                                                                   "ABCdef0189");
        QTest::newRow("control then multi-byte") << "k"
                                                 << QStringLiteral("\x7f"
                                                                   "é€🗡️\x01"
                                                                   "Ω");
        QTest::newRow("only escapes") << "k" << QStringLiteral("\x01\t\\\"\n\x1f\x7f");
        QTest::newRow("only an escape") << "k" << QStringLiteral("\x05");
        QTest::newRow("empty, other key has escapes") << "k" << QString();
    }
    // Each row is written beside a fixed second key, "other". Every check therefore also covers a
    // file with two entries in key order.
    void valuesRoundTrip() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        const QMap<QString, QString> values{{key, value}, {QStringLiteral("other"), QStringLiteral("x")}};
        const QByteArray text = IniText::write(values);
        // Written text always opens with the General section header. Qt's reader files top-level
        // keys there, so they come back without a section prefix.
        QVERIFY(text.startsWith("[General]\n"));
        // parse returns nullopt for damaged text. Comparing with optional(values) fails both when
        // parsing fails and when the map differs.
        QCOMPARE(IniText::parse(text), std::optional(values));

        // Qt's reader reads what we write, and we read what Qt writes.
        QTemporaryDir dir;
        // dir removes this file and the one written below when the test function returns.
        const QString ours = dir.filePath(QStringLiteral("ours.ini"));
        QFile file(ours);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        // Qt's reader must give back exactly the map that was written, keys and values alike.
        QCOMPARE(readWithQSettings(ours), values);

        // The lone-surrogate row stops here. Qt's writer would alter that value, so the reverse
        // direction could not give back the same map.
        if (QStringView(value).contains(QChar(0xD800)))
            return;
        const QString theirs = dir.filePath(QStringLiteral("theirs.ini"));
        {
            // The inner scope destroys the QSettings object before the file is opened for reading.
            QSettings settings(theirs, QSettings::IniFormat);
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                settings.setValue(it.key(), it.value());
            // sync() writes the file now, so status() reports any write error before the bytes are
            // parsed.
            settings.sync();
            QCOMPARE(settings.status(), QSettings::NoError);
        }
        QFile written(theirs);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // parse must accept Qt's own layout and escaping of the same map.
        QCOMPARE(IniText::parse(written.readAll()), std::optional(values));
    }

    // A file holding U+FEFF right after a raw control character, under a key
    // with a control character: its values read back and are written back
    // unchanged, and the written file reads back to the same bytes again.
    void aStoredValueKeepsEveryCharacter() {
        // These raw bytes have no section header. The map on the next line is what they must parse
        // to, so a key outside any section gets no section prefix.
        const QByteArray file("\x03\x6B\x3D\x61\x01\xEF\xBB\xBF\x62\x0A");
        const QMap<QString, QString> values{
            {QStringLiteral("\x03k"), QStringLiteral("a\x01") + QChar(0xFEFF) + QStringLiteral("b")}};
        QCOMPARE(IniText::parse(file), std::optional(values));
        const QByteArray written = IniText::write(values);
        // The exact bytes expected pin the escaping. The key's control character becomes a percent
        // escape, and the value's special characters become backslash-x escapes.
        QCOMPARE(written, QByteArray("[General]\n%03k=a\\x01\\xFEFF\\x62\n"));
        QCOMPARE(IniText::parse(written), std::optional(values));
        // Writing what was parsed gives back identical bytes, so repeated load-and-save cycles
        // leave the file stable.
        QCOMPARE(IniText::write(*IniText::parse(written)), written);
        // Another value written beside it (the theme) changes nothing else.
        QMap<QString, QString> withTheme = *IniText::parse(written);
        withTheme.insert(QStringLiteral("selected_theme"), QStringLiteral("standard_dark"));
        QMap<QString, QString> expected = values;
        expected.insert(QStringLiteral("selected_theme"), QStringLiteral("standard_dark"));
        // Adding an unrelated key must leave the stored value's parse and write unchanged.
        QCOMPARE(IniText::parse(IniText::write(withTheme)), std::optional(expected));
    }

    // Each row is text in a form a hand or another writer may produce, plus one key and the value
    // that key must parse to.
    void handWrittenForms_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // A comment line and a trailing "; ..." comment are both dropped, and CRLF line ends are
        // accepted.
        QTest::newRow("CRLF and comments")
            << QByteArray("; a comment\r\n[General]\r\nk=v ; trailing\r\n") << "k"
            << "v";
        // Keys in a section other than General come back as "section/key", the same naming
        // QSettings uses.
        QTest::newRow("other section") << QByteArray("[group]\nname=1\n") << "group/name"
                                       << "1";
        // Blanks around the key and around the value are dropped, while blanks inside the value
        // are kept.
        QTest::newRow("blanks around") << QByteArray("  k  =   spaced value   \n") << "k"
                                       << "spaced value";
        QTest::newRow("hex escape") << QByteArray("k=\\x263a\n") << "k" << QString(QChar(0x263A));
        // A backslash at the end of a line joins the next line onto the value without a line
        // break.
        QTest::newRow("line continuation") << QByteArray("k=one\\\ntwo\n") << "k"
                                           << "onetwo";
        // A UTF-8 byte-order mark at the very start of the text is skipped, unlike U+FEFF inside a
        // value in the rows below.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFk=v\n") << "k"
                                         << "v";
        QTest::newRow("quoted line break") << QByteArray("k=\"a\nb\"\n") << "k"
                                           << "a\nb";
        // U+FEFF as raw bytes where a run of plain bytes starts (earlier
        // versions wrote it so): a character of the value, not a byte-order mark.
        const QChar bom(0xFEFF);
        QTest::newRow("U+FEFF after a hex escape")
            << QByteArray("k=a\\x1\xEF\xBB\xBF"
                          "b\n")
            << "k" << QStringLiteral("a\x01") + bom + QStringLiteral("b");
        QTest::newRow("U+FEFF after a named escape")
            << QByteArray("k=\\t\xEF\xBB\xBF\xEF\xBB\xBFx\n") << "k"
            << QStringLiteral("\t") + bom + bom + QStringLiteral("x");
        QTest::newRow("U+FEFF first in a value")
            << QByteArray("k=\xEF\xBB\xBFv\n") << "k" << QString(bom) + QStringLiteral("v");
        QTest::newRow("U+FEFF after a quote")
            << QByteArray("k=\"\xEF\xBB\xBF;\"\n") << "k" << QString(bom) + QStringLiteral(";");
        // Inside a key, U+FEFF after a percent escape is also a character of the name.
        QTest::newRow("U+FEFF after a key escape")
            << QByteArray("%41\xEF\xBB\xBF=v\n") << QStringLiteral("A") + bom << "v";
    }
    // Only the given key is compared. value() gives an empty string for a missing key, so an empty
    // expected value would pass even if the key were missing.
    void handWrittenForms() {
        QFETCH(QByteArray, text);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const std::optional<QMap<QString, QString>> values = IniText::parse(text);
        QVERIFY(values);
        QCOMPARE(values->value(key), value);
    }

    // Each row pairs damaged text with the exact reason parse reports. Lines are counted from 1.
    void damagedText_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("reason");
        // The explicit length of 19 keeps the trailing NUL bytes. Built from a plain char pointer,
        // the array would stop at the first NUL.
        QTest::newRow("NUL bytes") << QByteArray("[General]\nk=v\n\0\0\0\0", 19) << "it holds NUL bytes";
        QTest::newRow("not UTF-8") << QByteArray("[General]\nk=\xff\xfe\n") << "it is not valid UTF-8 text";
        QTest::newRow("section without end")
            << QByteArray("[General\nk=v\n") << "the section on line 1 has no \"]\"";
        QTest::newRow("line without equals")
            << QByteArray("[General]\nk=v\ngarbage\n") << "line 3 is not \"key=value\"";
        QTest::newRow("cut in a quoted value")
            << QByteArray("[General]\nk=v\nopponent_list_xml=\"<roster id=\\\"a")
            << "a quoted value that starts on line 3 never ends";
        QTest::newRow("no key") << QByteArray("=v\n") << "line 1 has no key";
    }
    void damagedText() {
        QFETCH(QByteArray, text);
        QFETCH(QString, reason);
        QString why;
        // When parse is given a pointer, it fills in the reason as it returns nullopt.
        QVERIFY(!IniText::parse(text, &why));
        QCOMPARE(why, reason);
    }

    void emptyTextHoldsNothingAndWritingNothingIsNotEmpty() {
        // Empty input parses to an empty map, not to nullopt. An empty map is still written as a
        // header line.
        QCOMPARE(IniText::parse(QByteArray()), std::optional(QMap<QString, QString>()));
        QCOMPARE(IniText::write({}), QByteArray("[General]\n"));
    }
};

QTEST_GUILESS_MAIN(TestIniText)
#include "tst_ini_text.moc"
