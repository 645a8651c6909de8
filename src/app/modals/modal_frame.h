#pragma once

#include <QString>

class QDialog;
class QVBoxLayout;
class QWidget;

// The common frame of the game-system dialogs: a title, a scrolling content
// column of limited height, and room for the buttons below it.
struct ModalFrame {
    QVBoxLayout* layout = nullptr; // the dialog's own layout; add the buttons here
    QWidget* content = nullptr;    // parent of the content widgets
    QVBoxLayout* column = nullptr; // the content column inside the scroll area
};

// Builds the frame on `dialog` (which must not have a layout yet).
ModalFrame buildModalFrame(QDialog* dialog, const QString& title, int maxContentHeight, int spacing);
