#pragma once

#include "widgets/page.h"

class QLabel;
class QPushButton;

// The page of "/about": the product's introduction, the community chat
// button, the running version with "Check for Updates", and the two support
// actions on the log files. Every action lives in AboutActions (core); the
// page lays out texts and buttons and forwards presses.
class AboutScreen : public Page {
    Q_OBJECT
public:
    explicit AboutScreen(QWidget* parent = nullptr);

    // The version line: "Vantrel v" followed by the version, "Loading..." until it came.
    QLabel* versionLabel() const { return m_version; }

    // The chat logo of the chat button: a white chat-bubble mark, `size` points square.
    static QPixmap chatLogo(int size, qreal devicePixelRatio);

private:
    QPushButton* actionButton(const QString& objectName, const QString& text);
    QLabel* heading(const QString& objectName, const QString& text);

    QLabel* m_version = nullptr;
    QPushButton* m_chat = nullptr;
};
