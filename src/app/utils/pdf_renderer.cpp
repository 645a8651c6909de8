/*
 * Lays out each PDF block as a list of measured rows and paints them in rounded frames, splitting
 * a frame across pages when needed. BlockPainter turns a PdfBlock into Row values, each with a
 * height in device units and a closure that draws it at a given corner. render sums those heights
 * to decide whether a block moves to a fresh page, fits where it is, or is drawn in several
 * frames. All geometry is in writer units at 1200 dpi, converted from points by pt.
 */
#include "utils/pdf_renderer.h"

#include "platform/app_exception.h"
#include "theme/fixed_colors.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextLayout>

#include <functional>
#include <vector>

namespace {

constexpr int kResolution = 1200;
// About 16.67 device units per point; pt(12) is 200 units.
constexpr double kUnitsPerPoint = double(kResolution) / 72.0;

double pt(double points) {
    return points * kUnitsPerPoint;
}

// One drawable row of a block: its height (device units) and how it draws
// itself at a top-left corner within the block's inner width.
struct Row {
    double height = 0;
    // Captures its data by value, so copies of a Row stay drawable after the function that built
    // it returns.
    std::function<void(QPainter&, QPointF, double width)> draw;
};

class BlockPainter {
public:
    BlockPainter(QPdfWriter& writer, const QString& family) : m_writer(writer), m_family(family) {}

    QFont font(double size, bool bold) const {
        QFont made(m_family);
        made.setPointSizeF(size);
        made.setWeight(bold ? QFont::Bold : QFont::Normal);
        // No cosmetic shaping: "fi" stays two letters, so the text reads back
        // and searches as written.
        made.setStyleStrategy(QFont::StyleStrategy(QFont::PreferOutline | QFont::PreferNoShaping));
        return made;
    }

    // A wrapped text (at word boundaries, else anywhere) as a row.
    Row textRow(const QString& text, double size, bool bold, const QColor& color, double topSpacing,
                double indent, double width) const {
        // Measured against the writer as paint device, so line heights come out in 1200-dpi units.
        // Newlines become QChar::LineSeparator because a QTextLayout holds one paragraph. The
        // shared_ptr lets the copyable draw closure keep the layout alive.
        auto layout = std::make_shared<QTextLayout>(QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator),
                                                    font(size, bold), &m_writer);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout->setTextOption(option);
        layout->beginLayout();
        double height = 0;
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            // At least one unit, so an indent at or beyond the available width never gives a zero
            // or negative line width.
            line.setLineWidth(std::max(1.0, width - pt(indent)));
            line.setPosition(QPointF(0, height));
            height += line.height();
        }
        layout->endLayout();
        Row row;
        // The top spacing is counted in the height, and draw shifts the text down by the same
        // amount.
        row.height = pt(topSpacing) + height;
        row.draw = [layout, color, topSpacing, indent](QPainter& painter, QPointF at, double) {
            painter.setPen(color);
            layout->draw(&painter, at + QPointF(pt(indent), pt(topSpacing)));
        };
        return row;
    }

    // The title row: the name in bold taking what the cost text leaves.
    Row titleRow(const PdfBlock& block, double width) const {
        const QFont costFont = font(PdfLayout::kCostSize, false);
        // Cost width plus a 4 pt gap; with no cost text the name gets the full width.
        const double costWidth =
            block.costText.isEmpty() ? 0 : QFontMetricsF(costFont, &m_writer).horizontalAdvance(block.costText) + pt(4);
        Row name =
            textRow(block.name, PdfLayout::kTitleSize, true, FixedColors::black(), 0, 0, width - costWidth);
        const double costHeight = QFontMetricsF(costFont, &m_writer).height();
        Row row;
        row.height = std::max(name.height, block.costText.isEmpty() ? 0.0 : costHeight);
        const QString cost = block.costText;
        row.draw = [name, cost, costFont](QPainter& painter, QPointF at, double rowWidth) {
            name.draw(painter, at, rowWidth);
            if (cost.isEmpty())
                return;
            painter.setFont(costFont);
            painter.setPen(FixedColors::black());
            // The rectangle is 1e6 units tall so the right-aligned cost is never cut off
            // vertically. It sits beside the first line of the name, which was wrapped short of
            // it.
            painter.drawText(QRectF(at.x(), at.y(), rowWidth, 1e6), Qt::AlignRight | Qt::AlignTop, cost);
        };
        return row;
    }

    // One table row of cells, each exactly `columnWidth` wide and clipped.
    Row cellRow(const QStringList& cells, bool bold, double columnWidth, double padding) const {
        const QFont cellFont = font(PdfLayout::kCellSize, bold);
        const double lineHeight = QFontMetricsF(cellFont, &m_writer).height();
        Row row;
        row.height = lineHeight + 2 * pt(padding);
        const double height = row.height;
        row.draw = [cells, cellFont, columnWidth, height](QPainter& painter, QPointF at, double) {
            painter.setFont(cellFont);
            painter.setPen(FixedColors::black());
            for (qsizetype index = 0; index < cells.size(); ++index) {
                // Column index times the fixed width: cell 2 of 120-unit columns starts 240 units
                // in.
                const QRectF cell(at.x() + double(index) * columnWidth, at.y(), columnWidth, height);
                painter.save();
                // Clipped so a long cell does not spill into its neighbour; save/restore drops the
                // clip before the next cell.
                painter.setClipRect(cell);
                painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, cells[index]);
                painter.restore();
            }
        };
        return row;
    }

    std::vector<Row> rowsOf(const PdfBlock& block, double width) const {
        std::vector<Row> rows;
        // A failed block has no rows; render still draws an empty frame of height 2 * frame for
        // it.
        if (block.failed)
            return rows;
        const QColor secondary = FixedColors::printSecondary();
        rows.push_back(titleRow(block, width));
        // Only the first option gets spacing above it, which separates the options from the title.
        for (qsizetype index = 0; index < block.options.size(); ++index)
            rows.push_back(textRow(block.options[index], PdfLayout::kOptionSize, false, FixedColors::black(),
                                   index == 0 ? PdfLayout::kSpacing : 0, PdfLayout::kOptionIndent, width));
        const double innerPoints = width / kUnitsPerPoint;
        for (const PdfSection& section : block.sections) {
            if (section.rows.isEmpty())
                continue;
            // Column width is computed from the inner width in points, then converted back to
            // device units.
            const double columnWidth = pt(PdfLayout::columnWidth(section.columns.size(), innerPoints));
            bool first = true;
            // Adds the section spacing only to the first row passed in and moves its drawing down
            // by that amount; later rows pass through unchanged. `first` starts afresh for each
            // section.
            auto spaced = [&first](Row row) {
                if (first) {
                    row.height += pt(PdfLayout::kSectionSpacing);
                    auto draw = row.draw;
                    row.draw = [draw](QPainter& painter, QPointF at, double rowWidth) {
                        draw(painter, at + QPointF(0, pt(PdfLayout::kSectionSpacing)), rowWidth);
                    };
                    first = false;
                }
                return row;
            };
            if (!section.columns.isEmpty())
                rows.push_back(spaced(cellRow(section.columns, true, columnWidth, 0)));
            for (const PdfProfileRow& profile : section.rows) {
                rows.push_back(spaced(
                    textRow(profile.label, PdfLayout::kLabelSize, false, FixedColors::black(), 0, 0, width)));
                if (profile.values)
                    rows.push_back(cellRow(*profile.values, false, columnWidth, PdfLayout::kSpacing));
                if (!profile.keywords.isEmpty())
                    rows.push_back(textRow(profile.keywords, PdfLayout::kCellSize, false, secondary, 0, 0, width));
                if (!profile.description.isEmpty())
                    rows.push_back(textRow(profile.description, PdfLayout::kCellSize, false,
                                           FixedColors::black(), 0, 0, width));
            }
        }
        if (!block.rules.isEmpty())
            rows.push_back(textRow(block.rules, PdfLayout::kRulesSize, false, secondary, PdfLayout::kSpacing, 0, width));
        if (!block.categories.isEmpty())
            rows.push_back(
                textRow(block.categories, PdfLayout::kCategoriesSize, false, secondary, PdfLayout::kSpacing, 0, width));
        return rows;
    }

private:
    QPdfWriter& m_writer;
    QString m_family;
};

void drawFrame(QPainter& painter, const QRectF& rect) {
    QPen pen(FixedColors::printFrame());
    pen.setWidthF(pt(PdfLayout::kFrameBorder));
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Inset by half the pen width so the stroke lies wholly within `rect`.
    const double half = pt(PdfLayout::kFrameBorder) / 2;
    painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), pt(PdfLayout::kFrameRadius),
                            pt(PdfLayout::kFrameRadius));
}

} // namespace

QString PainterPdfRenderer::fontFamily() {
    // Built once per process; a failed load stays cached as an empty name, so every later call
    // throws as well.
    static const QString family = [] {
        QString found;
        for (const char* path : {":/assets/fonts/Roboto-Regular.ttf", ":/assets/fonts/Roboto-Bold.ttf"}) {
            const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(path));
            if (id < 0)
                return QString();
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            // Takes the family reported by the first font that reports one.
            if (found.isEmpty() && !families.isEmpty())
                found = families.first();
        }
        return found;
    }();
    if (family.isEmpty())
        throw AppException(QStringLiteral("Cannot load the PDF fonts"));
    return family;
}

QByteArray PainterPdfRenderer::render(const QList<PdfBlock>& blocks) {
    const QString family = fontFamily();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The writer streams into `bytes`, which hold the whole PDF once the painter ends.
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kResolution);
    writer.setCreator(QStringLiteral("Vantrel"));
    // Page size and margins are in points. The painter's origin is the top-left of the area inside
    // the margins, which is why pageWidth and pageBottom subtract both margins.
    writer.setPageLayout(QPageLayout(QPageSize(QSizeF(PdfLayout::kPageWidth, PdfLayout::kPageHeight), QPageSize::Point,
                                               QStringLiteral("A4"), QPageSize::ExactMatch),
                                     QPageLayout::Portrait,
                                     QMarginsF(PdfLayout::kMargin, PdfLayout::kMargin, PdfLayout::kMargin,
                                               PdfLayout::kMargin),
                                     QPageLayout::Point));
    QPainter painter;
    if (!painter.begin(&writer))
        throw AppException(QStringLiteral("Cannot start the PDF"));
    painter.setRenderHint(QPainter::Antialiasing);

    const double pageWidth = pt(PdfLayout::kPageWidth - 2 * PdfLayout::kMargin);
    const double pageBottom = pt(PdfLayout::kPageHeight - 2 * PdfLayout::kMargin);
    // Distance from a frame's outer edge to its content, on each side: border plus inset.
    const double frame = pt(PdfLayout::kFrameBorder + PdfLayout::kFrameInset);
    const double innerWidth = pageWidth - 2 * frame;
    BlockPainter blockPainter(writer, family);
    int pages = 1;
    double y = 0;
    auto newPage = [&] {
        writer.newPage();
        ++pages;
        y = 0;
    };

    for (const PdfBlock& block : blocks) {
        const std::vector<Row> rows = blockPainter.rowsOf(block, innerWidth);
        double total = 2 * frame;
        for (const Row& row : rows)
            total += row.height;
        // A block that does not fit below earlier content, but would fit on an empty page, moves
        // whole to a new page. A block taller than a page starts where it is and is split. E.g.
        // with pageBottom 13000 and y 9000, a 5000-unit block moves, while a 14000-unit block
        // stays.
        if (y > 0 && y + total > pageBottom && total <= pageBottom)
            newPage();
        size_t next = 0;
        // Each pass draws one frame holding as many consecutive rows as fit on the current page.
        do {
            // When not even the next row plus the frame fits below content already drawn, the
            // segment starts on a new page.
            if (y > 0 && y + 2 * frame + (next < rows.size() ? rows[next].height : 0) > pageBottom)
                newPage();
            const double top = y;
            double cursor = y + frame;
            const size_t first = next;
            // The first row of a segment is always drawn, even if it is taller than the page, so
            // every pass makes progress and the loop ends.
            while (next < rows.size() && (next == first || cursor + rows[next].height + frame <= pageBottom)) {
                rows[next].draw(painter, QPointF(frame, cursor), innerWidth);
                cursor += rows[next].height;
                ++next;
            }
            // The frame is drawn around its rows after them, from the segment's top to the last
            // row plus the bottom frame.
            drawFrame(painter, QRectF(0, top, pageWidth, cursor + frame - top));
            y = cursor + frame;
            // Any rows left over continue in a new frame on the next page.
            if (next < rows.size())
                newPage();
        } while (next < rows.size());
        // The gap may push y past pageBottom; the next block's checks then open a new page.
        y += pt(PdfLayout::kBlockGap);
    }
    if (!painter.end())
        throw AppException(QStringLiteral("Cannot finish the PDF"));
    // Set only when the render finishes; a throw leaves the previous count in place.
    m_lastPageCount = pages;
    return bytes;
}
