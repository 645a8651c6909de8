// The PDF drawn for real: the fixture roster read back with poppler's
// pdftotext and pdffonts, a 60-block roster over several pages, page 1 as a
// PNG under the build folder, and the export through the save dialog.

#include "controllers/app_controller.h"
#include "export_fixtures.h"
#include "recording_platform.h"
#include "roster_library_support.h"
#include "rules/rules_engine.h"
#include "services/export_service.h"
#include "test_support.h"
#include "utils/pdf_renderer.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs a task without a value to its end.
void runToEnd(QCoro::Task<> task) {
    // The task is started and the event loop is driven until it completes. A task that never
    // finishes aborts the whole test binary with qFatal rather than failing one case, and an
    // exception stored by the coroutine is rethrown here so QtTest reports it against the running
    // test.
    auto outcome = startTask(std::move(task));
    if (!waitUntilDone(outcome))
        qFatal("task did not finish");
    if (outcome->error)
        std::rethrow_exception(outcome->error);
}


// The folder sits next to the test binary, so the PDFs and PNGs written into it outlive the run
// and can be opened afterwards. The mkpath result is not checked; a folder that cannot be made
// shows up later as a failed write.
QString outputFolder(const QString& name) {
    const QString folder = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
    QDir().mkpath(folder);
    return folder;
}

// An existing file of the same name is overwritten. A short write counts as a failure, just like a
// failed open, and stops the binary, because every later check reads this file back.
QString writePdf(const QByteArray& bytes, const QString& name) {
    const QString path = outputFolder(QStringLiteral("pdf")) + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// All three tools must be found on the PATH. One missing tool makes the tests take their reduced
// path or skip.
bool hasPoppler() {
    return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("pdffonts")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty();
}

// On a timeout of 60 s, on a failed start (waitForFinished then returns false) or on a nonzero
// exit code, a marker beginning with '<' is returned instead of the output. Callers detect failure
// with startsWith('<'), which works because pdftotext and pdftoppm output never begins that way
// here.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromUtf8(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The page count written in the file itself (without poppler).
int rawPageCount(const QByteArray& pdf) {
    // The negative lookahead counts page objects ("/Type /Page") but not the page tree ("/Type
    // /Pages"). Latin-1 turns each byte into one character, so binary stream data cannot break the
    // conversion.
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?!s)"));
    int count = 0;
    auto it = page.globalMatch(QString::fromLatin1(pdf));
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

// Counts the directories in the system temp folder whose names match vantrel-export-*.
// exportOffersTheFile compares this count before and after an export.
qsizetype exportFolders() {
    return QDir(QDir::tempPath()).entryList({QStringLiteral("vantrel-export-*")}, QDir::Dirs).size();
}

// The text lines of a PDF as poppler lays them out: each line's words
// joined by blanks and its box in points.
QList<QPair<QString, QRectF>> pdfLines(const QString& path) {
    // The exit status is not checked: if pdftotext fails or is missing, the XML is empty and an
    // empty list comes back.
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox-layout"), path, QStringLiteral("-")});
    process.waitForFinished(60000);
    const QString xml = QString::fromUtf8(process.readAllStandardOutput());
    // The lazy (.*?) with DotMatchesEverythingOption lets each match stop at its own </line> even
    // when the words inside span several text lines of the XML. Captures 1 to 4 are the box
    // corners and 5 is the inner markup holding the words.
    static const QRegularExpression lineExpr(
        QStringLiteral(
            "<line xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">(.*?)</line>"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression wordExpr(QStringLiteral("<word[^>]*>([^<]*)</word>"));
    QList<QPair<QString, QRectF>> lines;
    for (auto it = lineExpr.globalMatch(xml); it.hasNext();) {
        const QRegularExpressionMatch line = it.next();
        QStringList words;
        for (auto w = wordExpr.globalMatch(line.captured(5)); w.hasNext();)
            words.append(w.next().captured(1));
        // Coordinates are in points, with y growing down the page as pdftotext reports them. So a
        // larger top() means lower on the page, which the pitch checks in
        // leaderListKeepsOneUnitALine rely on.
        const QPointF topLeft(line.captured(1).toDouble(), line.captured(2).toDouble());
        const QPointF bottomRight(line.captured(3).toDouble(), line.captured(4).toDouble());
        lines.append({words.join(QLatin1Char(' ')), QRectF(topLeft, bottomRight)});
    }
    return lines;
}

} // namespace

class TestPdfExport : public QObject {
    Q_OBJECT

private slots:
    // Renders the shared fixture roster through the real painter renderer and writes it out.
    // Without poppler only the raw page count is compared; with poppler the text order, contents,
    // table rows, embedded fonts and a page-1 PNG are all checked.
    void fixtureRosterReadsBack() {
        PainterPdfRenderer renderer;
        ExportService service;
        const QByteArray pdf = renderer.render(service._buildPdfContent(*ExportFixtures::pdfRoster()));
        QVERIFY(pdf.startsWith("%PDF"));
        const QString path = writePdf(pdf, QStringLiteral("fixture_roster.pdf"));
        if (!hasPoppler()) {
            qWarning("poppler-utils (pdftotext, pdffonts, pdftoppm) not found: only the page count is checked");
            // The page objects written in the file must match the count the renderer reports for
            // its last render.
            QCOMPARE(rawPageCount(pdf), renderer.lastPageCount());
            return;
        }
        const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        // A leading '<' is run()'s failure marker, so this stops the test before any text check
        // runs on an error message.
        QVERIFY2(!text.startsWith(QLatin1Char('<')), qPrintable(text));
        // Blocks in category order, unknown first; no "Show/Hide Options".
        const qsizetype stray = text.indexOf(QStringLiteral("Stray Unit"));
        const qsizetype detachment = text.indexOf(QStringLiteral("Detachment"));
        const qsizetype captain = text.indexOf(QStringLiteral("Captain"));
        const qsizetype squad = text.indexOf(QStringLiteral("Intercessor Squad"));
        QVERIFY2(stray >= 0 && stray < detachment && detachment < captain && captain < squad, qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("Show/Hide Options")));
        // Rows, labels and cells.
        for (const char* expected : {"Intercessor (x10)", "Bolt rifle (x10)", "Bolt rifle (x9)", "BS/WS", "Assault-Heavy",
                                     "Infantry-Imperium", "Re-roll hits", "-Lethal Hits too", "Only against shooting",
                                     "Close combat weapon > sweep", "- 9x Intercessors", "90 pts", "Oath of Moment, Deep Strike",
                                     "Battleline, Infantry, Faction: Beta"})
            QVERIFY2(text.contains(QString::fromUtf8(expected)), expected);
        // The "**" and "^^" markers and the square bullet must be gone from the printed text, and
        // the two named fixture items must not be printed at all.
        for (const char* absent : {"**", "^^", "■", "Plain 4+ save", "Hidden Thing"})
            QVERIFY2(!text.contains(QString::fromUtf8(absent)), absent);
        // The \s+ between cells absorbs the column padding that -layout inserts. The pattern
        // checks only that one row's cells appear in this order, whatever the spacing.
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("30\"\\s+1\\s+3\\+\\s+4\\s+-\\s+1"))), qPrintable(text));
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("Melee\\s+5\\s+2\\+\\s+4\\s+0\\s+1"))), qPrintable(text));

        const QString fonts = run(QStringLiteral("pdffonts"), {path});
        // pdffonts prints one row per font. Because '.' does not cross newlines, the "yes" must
        // stand on the same row as the Roboto-Regular name, and \S* allows a suffix after that
        // name.
        QVERIFY2(fonts.contains(QRegularExpression(QStringLiteral("Roboto-Regular\\S*\\s.*\\byes\\b"))), qPrintable(fonts));
        QVERIFY2(fonts.contains(QRegularExpression(QStringLiteral("Roboto-Bold\\S*\\s.*\\byes\\b"))), qPrintable(fonts));

        const QString png = outputFolder(QStringLiteral("screenshots")) + QStringLiteral("/pdf_export_page1");
        QVERIFY(!run(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("110"),
                                                  QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                  QStringLiteral("1"), QStringLiteral("-singlefile"), path, png})
                     .startsWith(QLatin1Char('<')));
        QVERIFY(QFileInfo::exists(png + QStringLiteral(".png")));
    }

    void longNameWrapsInsideItsFrame() {
        PdfBlock block;
        // 100 characters, wider than the block.
        QStringList words;
        for (int i = 0; i < 10; ++i)
            words.append(QStringLiteral("W%1WWWWWWW").arg(i));
        block.name = words.join(QLatin1Char(' ')).leftJustified(100, QLatin1Char('M'));
        QCOMPARE(block.name.size(), 100);
        block.costText = QStringLiteral("120 pts");
        PainterPdfRenderer renderer;
        const QByteArray pdf = renderer.render({block});
        // The skip comes after render(), so the renderer still runs once on a machine without
        // poppler.
        if (!hasPoppler())
            QSKIP("poppler-utils not found: the wrapped name cannot be read back");
        const QString path = writePdf(pdf, QStringLiteral("long_name.pdf"));
        const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        // If the whole 100-character name appeared in the text, it was printed on a single line
        // and did not wrap.
        QVERIFY2(!text.contains(block.name), qPrintable(text)); // not on one line
        QString read = text;
        // Deleting all whitespace joins the wrapped pieces back together. The cost text is deleted
        // too because -layout can place it between the pieces of the first line; after that, the
        // blank-free name must appear in one piece, so no letter was lost.
        read.remove(QRegularExpression(QStringLiteral("\\s+")));
        read.remove(QStringLiteral("120pts")); // the cost text stands beside the first line
        QString name = block.name;
        name.remove(QLatin1Char(' '));
        QVERIFY2(read.contains(name), qPrintable(text)); // every letter is there
        QVERIFY2(text.contains(QStringLiteral("120 pts")), qPrintable(text));
        // Wrapping the name must not push this single block onto a second page.
        QCOMPARE(renderer.lastPageCount(), 1);
    }

    // From 21 columns on, 25-point columns would leave the block: all narrow
    // alike, so the last one still ends inside the frame.
    void manyColumnsNarrowToFit() {
        // Builds a profile table of 24 columns headed C01 to C24 (two digits, zero-padded) with
        // the cell values 1 to 24. The fixed 25-point width would not fit this many columns.
        PdfBlock block;
        block.name = QStringLiteral("Wide Unit");
        PdfSection section;
        section.title = QStringLiteral("Weapon Profiles");
        PdfProfileRow row;
        row.label = QStringLiteral("Wide gun");
        QStringList cells;
        for (int i = 1; i <= 24; ++i) {
            section.columns.append(QStringLiteral("C%1").arg(i, 2, 10, QLatin1Char('0')));
            cells.append(QStringLiteral("%1").arg(i));
        }
        row.values = cells;
        section.rows.append(row);
        block.sections.append(section);
        PainterPdfRenderer renderer;
        const QString path = writePdf(renderer.render({block}), QStringLiteral("many_columns.pdf"));
        if (!hasPoppler())
            QSKIP("poppler-utils not found: the column positions cannot be read back");
        // -bbox gives one box per word. The pattern below takes the xMin and xMax of the header
        // word C24, the last column.
        const QString boxes = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
        const QRegularExpression last(QStringLiteral("xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">C24<"));
        const QRegularExpressionMatch match = last.match(boxes);
        QVERIFY2(match.hasMatch(), qPrintable(boxes));
        const double frameRight = PdfLayout::kPageWidth - PdfLayout::kMargin - PdfLayout::kFrameBorder - PdfLayout::kFrameInset;
        // C24 must start left of the frame's inner right edge and end no more than 0.5 pt past it.
        // The 0.5 pt allows for coordinate rounding in pdftotext's output.
        QVERIFY2(match.captured(1).toDouble() < frameRight && match.captured(2).toDouble() <= frameRight + 0.5,
                 qPrintable(match.captured(0)));
        // Each column is 1/24 of the inner width: the 24th starts at 23 of them.
        const double inner = PdfLayout::blockInnerWidth();
        // When the columns share the inner width equally, C24 starts after 23 widths. The check
        // allows 1 pt either way from that position.
        QVERIFY(qAbs(match.captured(1).toDouble() - (PdfLayout::kMargin + 5 + 23 * inner / 24)) < 1.0);
    }

    // Sixty generated units make a roster that needs several pages. This checks that page breaks
    // lose no block and that poppler agrees with the renderer's page count.
    void sixtyBlocksRunOverSeveralPages() {
        PainterPdfRenderer renderer;
        ExportService service;
        const QList<PdfBlock> blocks = service._buildPdfContent(*ExportFixtures::generatedRoster(60, 10));
        // _buildPdfContent yields one block per unit here, so exactly 60 blocks go to the
        // renderer.
        QCOMPARE(blocks.size(), 60);
        const QByteArray pdf = renderer.render(blocks);
        QVERIFY(renderer.lastPageCount() > 2);
        const QString path = writePdf(pdf, QStringLiteral("sixty_blocks.pdf"));
        if (hasPoppler()) {
            const QString info = run(QStringLiteral("pdfinfo"), {path});
            // The \n right after the number stops a count of 3 from matching a file of 30 pages.
            QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(renderer.lastPageCount()))),
                     qPrintable(info));
            // 595 by 841 or 842 points, with optional decimals, is A4 as poppler reports it.
            QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+595(\\.\\d+)? x 84[12](\\.\\d+)? pts"))), qPrintable(info));
            const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
            // The first and last generated unit names both appear, so neither end of the roster
            // fell off at a page break.
            QVERIFY(text.contains(QStringLiteral("Unit 00")) && text.contains(QStringLiteral("Unit 59")));
            const QString png = outputFolder(QStringLiteral("screenshots")) + QStringLiteral("/pdf_export_sixty_page2");
            // The result is not checked: the page-2 PNG is only for a person to look at.
            run(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"),
                                             QStringLiteral("-f"), QStringLiteral("2"), QStringLiteral("-l"),
                                             QStringLiteral("2"), QStringLiteral("-singlefile"), path, png});
        } else {
            qWarning("poppler-utils not found: the page count is read from the file itself");
            QCOMPARE(rawPageCount(pdf), renderer.lastPageCount());
        }
    }

    // Units of the real Space Marines data: page 1 as a PNG for a person to look at.
    void realDataRoster() {
        // The path is built before the emptiness check. An empty sharedDataDir() makes a relative
        // path, but the isEmpty test skips in that case anyway.
        const QString source = sharedDataDir() + QStringLiteral("/wh40k-10e");
        if (sharedDataDir().isEmpty() || !QDir(source).exists())
            QSKIP("The real game data is not available");
        RosterLibraryFixture f;
        QVERIFY(f.loadRealSpaceMarines(source));
        AppController& c = *f.controller;
        RecordingConsole quiet;
        c.populateSharedSelectionEntries();
        // The force and roster are built by hand from the loaded catalogue and game system. The
        // roster is made current before any unit is added to its force.
        auto force = std::make_shared<Force>(QStringLiteral("bb9d-299a-ed60-2d8a"), QStringLiteral("Army Roster"),
                                             c.currentCatalogue()->id, c.currentCatalogue()->name, QStringLiteral("1"));
        auto roster = std::make_shared<ArmyList>(QStringLiteral("pdf-real"), QStringLiteral("Gladius Strike Force"),
                                                 c.currentGameSystem()->id, QList<std::shared_ptr<Force>>{force});
        roster->gameSystemName = QStringLiteral("wh40k-10e_main");
        roster->catalogue = c.currentCatalogue()->name;
        c.setCurrentArmyList(roster);
        const QStringList wanted{"Captain", "Intercessor Squad", "Terminator Squad", "Redemptor Dreadnought"};
        for (const QString& name : wanted) {
            for (const auto& candidate : c.rulesContext().index.selectionEntriesFromLinks) {
                if (candidate->name == name) {
                    finish(c.addSelectionFromEntry(force, c.rulesEngine().resolveProfiles(candidate)));
                    break;
                }
            }
        }
        c.updateArmyList(roster, {.isReload = true});
        QVERIFY(force->selections().size() >= 2);

        ExportService service;
        PainterPdfRenderer renderer;
        const QList<PdfBlock> blocks = service._buildPdfContent(*roster);
        // No block built from the real data may be marked failed; the failure message names the
        // block.
        for (const PdfBlock& block : blocks)
            QVERIFY2(!block.failed, qPrintable(block.name));
        const QString path = writePdf(renderer.render(blocks), QStringLiteral("real_data.pdf"));
        if (!hasPoppler())
            QSKIP("poppler-utils not found: the real-data PDF is not read back");
        const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        QVERIFY2(text.contains(QStringLiteral("Intercessor Squad")) && text.contains(QStringLiteral("BS/WS")) &&
                     text.contains(QStringLiteral("Captain")),
                 qPrintable(text));
        // The square bullets and "**" markers of the real descriptions must be gone from the
        // printed text.
        QVERIFY(!text.contains(QStringLiteral("■")) && !text.contains(QStringLiteral("**")));
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("110"),
                                         QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                         QStringLiteral("-singlefile"), path,
                                         outputFolder(QStringLiteral("screenshots")) + QStringLiteral("/pdf_export_real_data")});
    }

    // A Leader's list of units, written one unit a line with a "■" each,
    // prints one unit a line: the items follow each other at the pitch of
    // the description's lines, with no blank line between them.
    void leaderListKeepsOneUnitALine() {
        // The description is a heading line, one written blank line, and three lines each starting
        // with "■". The test checks that this layout survives into the PDF.
        const auto leader = ExportFixtures::profile(
            QStringLiteral("leader"), QStringLiteral("Leader"), QStringLiteral("Abilities"),
            {QStringLiteral("Description=This model can be attached to the following units:\n\n"
                            "■ Assault Intercessor Squad\n■ Bladeguard Veteran Squad\n■ Intercessor Squad")});
        PdfBlock block;
        block.name = QStringLiteral("Captain");
        block.costText = QStringLiteral("80 pts");
        block.sections.append(
            ExportService::_buildPdfProfileTable(QStringLiteral("Other Profiles"), {leader}, {}, 1));
        PainterPdfRenderer renderer;
        const QString path = writePdf(renderer.render({block}), QStringLiteral("leader_list.pdf"));
        if (!hasPoppler())
            QSKIP("poppler-utils not found: the line positions cannot be read back");
        run(QStringLiteral("pdftoppm"),
            {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("110"),
             QStringLiteral("-singlefile"), path,
             outputFolder(QStringLiteral("screenshots")) + QStringLiteral("/pdf_leader_list")});
        // Printed items begin with "- ", the form the square bullet takes in the PDF, as "- 9x
        // Intercessors" in the fixture check also shows. The heading is the first line beginning
        // "This model".
        QList<QRectF> items;
        QRectF heading;
        for (const auto& [text, box] : pdfLines(path)) {
            if (text.startsWith(QStringLiteral("- ")))
                items.append(box);
            else if (text.startsWith(QStringLiteral("This model")))
                heading = box;
        }
        QCOMPARE(items.size(), 3);
        QVERIFY(!heading.isNull());
        // The first item's box height serves as the line height. A blank line between items would
        // make the pitch about two line heights; for example, with a 10 pt line every pitch must
        // fall between 0 and 15.
        const double lineHeight = items[0].height();
        for (int i = 1; i < items.size(); ++i) {
            const double pitch = items[i].top() - items[i - 1].top();
            QVERIFY2(pitch > 0 && pitch < 1.5 * lineHeight,
                     qPrintable(QStringLiteral("item %1 is %2 below the one before, a line is %3 high")
                                    .arg(i)
                                    .arg(pitch)
                                    .arg(lineHeight)));
        }
        // The written blank line between the heading and the list stays: two lines' pitch.
        const double pitch = items[1].top() - items[0].top();
        // The gap from the heading's top to the first item's top must be about two item pitches:
        // the heading line plus the written blank line. With a 12 pt pitch, for example, the gap
        // must fall between 18 and 30.
        const double gap = items[0].top() - heading.top();
        QVERIFY2(gap > 1.5 * pitch && gap < 2.5 * pitch,
                 qPrintable(QStringLiteral("%1 below the heading, a line is %2").arg(gap).arg(pitch)));
    }

    // Runs the whole export: the save dialog is asked once, the chosen file holds a PDF, one
    // success snackbar is shown, and no export temp folder is left behind.
    void exportOffersTheFile() {
        PainterPdfRenderer renderer;
        // The stack renderer is installed as the process-wide instance for exportPdf to use. It is
        // reset to nullptr once the export ends, so no later code can reach it after this scope.
        PdfRenderer::setInstance(&renderer);
        QTemporaryDir target;
        const QString chosen = target.filePath(QStringLiteral("saved.pdf"));
        // The fake dialog answers with the chosen path and records each request, including the
        // suggested file name.
        FakeFileDialog dialog(chosen);
        RecordingNotifier notifier;
        ExportService service;
        const qsizetype foldersBefore = exportFolders();
        runToEnd(service.exportPdf(ExportFixtures::pdfRoster()));
        PdfRenderer::setInstance(nullptr);
        QCOMPARE(dialog.requests.size(), 1);
        QCOMPARE(dialog.requests[0].suggestedName, QStringLiteral("PDF_Test__Roster.pdf"));
        QFile saved(chosen);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll().startsWith("%PDF"));
        QCOMPARE(notifier.snackbars.size(), 1);
        QCOMPARE(notifier.snackbars[0].title, QStringLiteral("Success"));
        // The count must equal the one taken before the export, so the export's temporary folder
        // was removed.
        QCOMPARE(exportFolders(), foldersBefore); // the temporary file and its folder are gone
    }
};

QTEST_MAIN(TestPdfExport)
#include "tst_pdf_export.moc"
