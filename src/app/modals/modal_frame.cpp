/*
 * Puts a title over a scrolling content column of limited height on a dialog and returns three
 * pointers: the dialog's own layout, the content widget to parent into, and the column to fill.
 * The caller fills the column, then adds its buttons to the returned layout so they sit below the
 * scroll area.
 */
#include "modals/modal_frame.h"

#include "theme/text_style_helpers.h"
#include "utils/ui_utils.h"

#include <QDialog>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

ModalFrame buildModalFrame(QDialog* dialog, const QString& title, int maxContentHeight, int spacing) {
    ModalFrame frame;
    dialog->setMinimumWidth(420);
    frame.layout = new QVBoxLayout(dialog);
    frame.layout->setContentsMargins(20, 20, 20, 16);
    frame.layout->setSpacing(12);

    QLabel* heading = UIUtils::plainLabel(title, dialog);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    TextStyleHelpers::styleText(heading, AppColors::Role::primaryText, 18, true);
    frame.layout->addWidget(heading);

    auto* scroll = new QScrollArea(dialog);
    // Resizable, so the content widget takes the viewport's width; the scroll area grows only up
    // to maxContentHeight and scrolls past it.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(maxContentHeight);
    frame.content = new QWidget(scroll);
    frame.column = new QVBoxLayout(frame.content);
    frame.column->setContentsMargins(0, 0, 0, 0);
    frame.column->setSpacing(spacing);
    scroll->setWidget(frame.content);
    frame.layout->addWidget(scroll);
    return frame;
}
