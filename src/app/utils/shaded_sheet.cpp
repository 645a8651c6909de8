/*
 * Finds the shade of the tint that reads on the given backgrounds, keeps the tint's alpha, puts
 * the shade into the sheet's "%1", and sets the result only when it differs.
 */
#include "utils/shaded_sheet.h"

#include "theme/app_theme.h"

#include <QWidget>

void ShadedSheet::set(QWidget* widget, const QString& sheet, const QColor& tint,
                      const QList<QColor>& backgrounds) {
    QString shaded;
    if (tint.isValid()) {
        QColor shade = AppTheme::readableShade(tint, backgrounds);
        shade.setAlpha(tint.alpha());
        shaded = sheet.arg(AppTheme::css(shade));
    }
    if (widget->styleSheet() != shaded)
        widget->setStyleSheet(shaded);
}
