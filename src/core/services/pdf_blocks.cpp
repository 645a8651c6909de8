/*
 * Holds the layout arithmetic for PDF blocks and the switchable renderer that draws them.
 * PdfRenderer::instance returns the renderer given to setInstance, or else a fallback whose render
 * always throws.
 */
#include "services/pdf_blocks.h"

#include "platform/app_exception.h"

namespace {
class NoPdfRenderer final : public PdfRenderer {
public:
    QByteArray render(const QList<PdfBlock>&) override {
        throw AppException(QStringLiteral("PDF rendering is not available"));
    }
};
NoPdfRenderer g_none;
PdfRenderer* g_renderer = nullptr;
} // namespace

double PdfLayout::blockInnerWidth() {
    // A4 width minus both margins, and the frame border and inset on each side: 595.28 - 64 - 10 =
    // 521.28 points.
    return kPageWidth - 2 * kMargin - 2 * (kFrameBorder + kFrameInset);
}

double PdfLayout::columnWidth(qsizetype columns, double innerWidth) {
    // A count of zero or less gets the 25-point default. In 521.28 points, 20 columns need 500 and
    // so get 25 each; 25 columns would need 625, so each gets 521.28 / 25 ≈ 20.85.
    if (columns <= 0)
        return kColumnWidth;
    if (double(columns) * kColumnWidth <= innerWidth)
        return kColumnWidth;
    return innerWidth / double(columns);
}

PdfRenderer& PdfRenderer::instance() {
    // A null pointer, including one set with setInstance(nullptr), falls back to the failing
    // renderer.
    return g_renderer ? *g_renderer : g_none;
}

void PdfRenderer::setInstance(PdfRenderer* renderer) {
    g_renderer = renderer;
}
