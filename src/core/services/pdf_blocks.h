#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The PDF of a roster as a list of unit blocks: what each block says, in
// which order, with which labels, columns and cells. Core builds the blocks
// (ExportService::_buildPdfContent); the app draws them on A4 pages through a
// `PdfRenderer`. Sizes are points.
namespace PdfLayout {
inline constexpr double kPageWidth = 595.28;
inline constexpr double kPageHeight = 841.89;
inline constexpr double kMargin = 32.0;
inline constexpr double kBlockGap = 4.0;
inline constexpr double kFrameBorder = 1.0;
inline constexpr double kFrameRadius = 4.0;
inline constexpr double kFrameInset = 4.0;
inline constexpr double kColumnWidth = 25.0;
inline constexpr double kTitleSize = 9.0;
inline constexpr double kCostSize = 8.0;
inline constexpr double kOptionSize = 8.0;
inline constexpr double kOptionIndent = 8.0;
inline constexpr double kLabelSize = 8.0;
inline constexpr double kCellSize = 7.0;
inline constexpr double kRulesSize = 8.0;
inline constexpr double kCategoriesSize = 7.0;
inline constexpr double kSpacing = 2.0;        // above option lines, rules and categories; around cells
inline constexpr double kSectionSpacing = 4.0; // above each profile section

// The width of each of `columns` columns inside `innerWidth`: 25 points, or
// all narrowed alike when that many would not fit.
double columnWidth(qsizetype columns, double innerWidth);
// The inner width of a block on the page.
double blockInnerWidth();
} // namespace PdfLayout

// The rows of one shown profile.
struct PdfProfileRow {
    QString label;                     // size 8
    std::optional<QStringList> values; // one cell per column of the section, size 7
    QString keywords;                  // size 7, secondary colour; empty: no line
    QString description;               // size 7; empty: no line
};

// One profile group of a block: the header row (bold, size 7) and the rows.
struct PdfSection {
    QString title; // "Unit Profiles", "Weapon Profiles", "Other Profiles" (not printed)
    QStringList columns;
    QList<PdfProfileRow> rows;
};

// One framed block of a top-level selection.
struct PdfBlock {
    QString name;       // bold, size 9
    QString costText;   // size 8, at the right end; empty: none
    QStringList options; // "- 2x Name", size 8, indented
    QList<PdfSection> sections;
    QString rules;      // size 8, secondary colour; empty: no line
    QString categories; // size 7, secondary colour; empty: no line
    // The block could not be built: drawn as an empty frame.
    bool failed = false;
};

// Draws blocks as an A4 PDF with Roboto Regular and Bold embedded. The app
// installs the painter-based renderer; core only calls it.
class PdfRenderer {
public:
    virtual ~PdfRenderer() = default;
    // The PDF's bytes; throws AppException when it cannot draw.
    virtual QByteArray render(const QList<PdfBlock>& blocks) = 0;

    // The installed renderer; until the application installs one, a renderer
    // that fails with "PDF rendering is not available".
    static PdfRenderer& instance();
    static void setInstance(PdfRenderer* renderer);
};
