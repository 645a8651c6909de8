#pragma once

// Finds text that would draw an empty box: characters that neither a
// widget's font nor any font the system falls back to has a glyph for (an
// emoji on a machine without an emoji font). App tests only (Qt Widgets).
//
//     QCOMPARE(missingGlyphs(window), QStringList());

#include <QAbstractButton>
#include <QGlyphRun>
#include <QHash>
#include <QLabel>
#include <QRawFont>
#include <QStringList>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QWidget>

namespace glyph_check_detail {
// Whether the character `code` has a glyph in `font` or its fallbacks.
inline bool hasGlyph(const QFont& font, char32_t code) {
    static QHash<QString, bool> known;
    const QString text = QString::fromUcs4(&code, 1);
    const QString key = font.key() + QLatin1Char('|') + text;
    if (const auto found = known.constFind(key); found != known.constEnd())
        return *found;
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(1000);
    layout.endLayout();
    bool drawn = true;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (quint32 glyph : run.glyphIndexes())
            drawn = drawn && glyph != 0; // glyph 0 is the font's "missing" box
    }
    known.insert(key, drawn);
    return drawn;
}
} // namespace glyph_check_detail

// The characters of `text` that would show as a missing-glyph box in `font`,
// as "U+XXXX" entries (spaces, line breaks and other control characters left out).
inline QStringList missingGlyphs(const QString& text, const QFont& font) {
    QStringList missing;
    for (char32_t code : text.toUcs4()) {
        const QChar::Category category = QChar::category(code);
        if (QChar::isSpace(code) || category == QChar::Other_Control || category == QChar::Other_Format ||
            category == QChar::Mark_NonSpacing)
            continue;
        if (!glyph_check_detail::hasGlyph(font, code)) {
            const QString entry = QStringLiteral("U+%1").arg(uint(code), 4, 16, QLatin1Char('0')).toUpper();
            if (!missing.contains(entry))
                missing << entry;
        }
    }
    return missing;
}

// Every visible label and button text under `root` (itself included) that has
// a character without a glyph: "<object name>: <text> (U+XXXX ...)".
inline QStringList missingGlyphs(QWidget* root) {
    QStringList found;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        if (!widget->isVisible())
            continue;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget))
            text = Qt::mightBeRichText(label->text()) && label->textFormat() != Qt::PlainText
                       ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
                       : label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            text = button->text();
        if (text.isEmpty())
            continue;
        const QStringList missing = missingGlyphs(text, widget->font());
        if (!missing.isEmpty())
            found << widget->objectName() + QStringLiteral(": ") + text + QStringLiteral(" (") +
                         missing.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return found;
}
