#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

// A full-window page of a route: the palette's page background, an optional
// app bar (back arrow and title) and a content area.
class Page : public QWidget {
    Q_OBJECT
public:
    explicit Page(QWidget* parent = nullptr);

    // Adds the app bar: a back arrow that goes back through the navigation
    // (shown when `showBack`) and the title as plain text.
    void setAppBar(const QString& title, bool showBack = true);
    QVBoxLayout* contentLayout() const { return m_content; }
    QLabel* titleLabel() const { return m_title; }

private:
    QVBoxLayout* m_outer = nullptr;
    QVBoxLayout* m_content = nullptr;
    QLabel* m_title = nullptr;
};
