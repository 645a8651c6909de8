// Times the PDF of a generated roster of 60 blocks of about 10 profiles each
// (blocks built by the export service, drawn by the app's renderer), and in
// the same run a bare QPdfWriter drawing the same lines of text one under
// another. Last line:
//   pdf: <blocks> blocks, <pages> pages, <ms> ms, bare <ms> ms, ratio <pdf/bare>

#include "bench_support.h"
#include "export_fixtures.h"
#include "services/export_service.h"
#include "utils/pdf_renderer.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QPainter>
#include <QPdfWriter>

#include <cstdio>

namespace {

// Every text a block shows, one per line.
QStringList linesOf(const QList<PdfBlock>& blocks) {
    QStringList lines;
    for (const PdfBlock& block : blocks) {
        lines << block.name + QLatin1Char(' ') + block.costText << block.options;
        for (const PdfSection& section : block.sections) {
            lines << section.columns.join(QLatin1Char(' '));
            for (const PdfProfileRow& row : section.rows) {
                lines << row.label;
                if (row.values)
                    lines << row.values->join(QLatin1Char(' '));
                if (!row.keywords.isEmpty())
                    lines << row.keywords;
                if (!row.description.isEmpty())
                    lines << row.description;
            }
        }
        lines << block.rules << block.categories;
    }
    return lines;
}

QByteArray barePdf(const QStringList& lines, const QString& family) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(1200);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(32, 32, 32, 32), QPageLayout::Point);
    QPainter painter(&writer);
    QFont font(family);
    font.setPointSizeF(8);
    painter.setFont(font);
    const double lineHeight = QFontMetricsF(font, &writer).height();
    const double bottom = writer.height();
    double y = 0;
    for (const QString& line : lines) {
        if (y + lineHeight > bottom) {
            writer.newPage();
            y = 0;
        }
        painter.drawText(QPointF(0, y + lineHeight), line);
        y += lineHeight;
    }
    painter.end();
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SilentConsole silent;
    Console::setSink(&silent);

    const auto roster = ExportFixtures::generatedRoster(60, 10);
    ExportService service;
    PainterPdfRenderer renderer;
    const QString family = PainterPdfRenderer::fontFamily();
    // One warm-up of each, then the median of five.
    std::vector<double> pdfTimes;
    std::vector<double> bareTimes;
    qsizetype blocks = 0;
    for (int run = 0; run < 6; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QList<PdfBlock> content = service._buildPdfContent(*roster);
        const QByteArray pdf = renderer.render(content);
        const double pdfMs = double(timer.nsecsElapsed()) / 1e6;
        blocks = content.size();
        const QStringList lines = linesOf(content);
        timer.restart();
        const QByteArray bare = barePdf(lines, family);
        const double bareMs = double(timer.nsecsElapsed()) / 1e6;
        if (pdf.isEmpty() || bare.isEmpty())
            return 1;
        if (run > 0) {
            pdfTimes.push_back(pdfMs);
            bareTimes.push_back(bareMs);
        }
    }
    const double pdfMs = median(pdfTimes);
    const double bareMs = median(bareTimes);
    std::printf("pdf: %lld blocks, %d pages, %.0f ms, bare %.0f ms, ratio %.2f\n", static_cast<long long>(blocks),
                renderer.lastPageCount(), pdfMs, bareMs, bareMs > 0 ? pdfMs / bareMs : 0.0);
    return 0;
}
