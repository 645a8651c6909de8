#pragma once

// What a widget tree shows, as text (app tests only: this header uses Qt
// Widgets). Two pages that look and act the same give equal lines, so a page
// updated in place can be compared with a fresh build of it:
//
//     const QStringList updated = describeShown(page);
//     screen->rebuildNow();
//     QCOMPARE(updated, describeShown(newPage));
//
// Every shown widget, in layout order, indented by depth: its class, object
// name, a label's text, a button's text and checked state, "disabled", and
// the "killed" property when set. Hidden widgets and what is below them are
// left out, and so are widgets outside layouts.

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QStringList>
#include <QVariant>
#include <QWidget>

namespace shown_widgets_detail {
void describeLayout(const QLayout* layout, int depth, QStringList& lines);

inline void describeWidget(const QWidget* widget, int depth, QStringList& lines) {
    if (widget->isHidden())
        return;
    QString line = QString(depth * 2, QLatin1Char(' ')) +
                   QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') +
                   widget->objectName();
    if (auto* label = qobject_cast<const QLabel*>(widget))
        line += QStringLiteral(" \"") + label->text() + QLatin1Char('"');
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        line += QStringLiteral(" [") + button->text() + QLatin1Char(']');
        if (button->isCheckable())
            line += button->isChecked() ? QStringLiteral(" checked") : QStringLiteral(" unchecked");
    }
    if (!widget->isEnabled())
        line += QStringLiteral(" disabled");
    if (const QVariant killed = widget->property("killed"); killed.isValid())
        line += QStringLiteral(" killed=") + killed.toString();
    lines << line;
    if (widget->layout())
        describeLayout(widget->layout(), depth + 1, lines);
}

inline void describeLayout(const QLayout* layout, int depth, QStringList& lines) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget())
            describeWidget(item->widget(), depth, lines);
        else if (item->layout())
            describeLayout(item->layout(), depth, lines);
    }
}
} // namespace shown_widgets_detail

inline QStringList describeShown(const QWidget* root) {
    QStringList lines;
    if (root)
        shown_widgets_detail::describeWidget(root, 0, lines);
    return lines;
}
