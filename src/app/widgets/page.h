#pragma once

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

// A full-window page of a route: the palette's page background, an optional
// app bar (back arrow and title) and a content area.
class Page : public QWidget {
    Q_OBJECT
public:
    explicit Page(QWidget* parent = nullptr);

    // Adds the app bar: a back arrow (shown when `showBack`) and the title as
    // plain text. The arrow goes back through the navigation, or runs
    // `onBack` when given.
    void setAppBar(const QString& title, bool showBack = true, std::function<void()> onBack = {});
    // Adds a button at the trailing edge of the app bar (after the earlier
    // ones); requires setAppBar first. The button runs `onPressed`.
    QToolButton* addAppBarAction(const QString& objectName, const QString& text, const QString& tip,
                                 std::function<void()> onPressed);
    QVBoxLayout* contentLayout() const { return m_content; }
    QLabel* titleLabel() const { return m_title; }

private:
    QVBoxLayout* m_outer = nullptr;
    QVBoxLayout* m_content = nullptr;
    QLabel* m_title = nullptr;
    QHBoxLayout* m_barRow = nullptr;
};
