#pragma once

#include "services/pdf_blocks.h"

// Draws the PDF's unit blocks with QPdfWriter and QPainter: A4 portrait, 32 pt
// margins, Roboto Regular and Bold from the application's resources (both
// embedded), blocks flowing over as many pages as they need; a block taller
// than the space left starts a new page, one taller than a page continues on
// the next in a frame of its own.
class PainterPdfRenderer final : public PdfRenderer {
public:
    QByteArray render(const QList<PdfBlock>& blocks) override;

    // The page count of the last render.
    int lastPageCount() const { return m_lastPageCount; }

    // Registers the two fonts with the font database (once); throws
    // AppException when a font cannot be loaded.
    static QString fontFamily();

private:
    int m_lastPageCount = 0;
};
