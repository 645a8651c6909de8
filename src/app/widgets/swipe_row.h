#pragma once

#include "theme/app_colors.h"
#include "theme/app_icons.h"

#include <QWidget>

#include <optional>

class QLabel;

// A row that can be swiped to the left or to the right with the mouse. While
// it is dragged, the background of that direction shows under it; released
// past the threshold it reports the swipe and slides back into place (the
// screen decides what the swipe does: copy, ask, remove the row). The
// backgrounds ("swipeLeftBackground", "swipeRightBackground") are made on the
// first drag that way. A screen names the row as its unit
// ("rosterTile:<id>"; the keyed list does so for its rows).
class SwipeRow : public QWidget {
    Q_OBJECT
public:
    enum class Direction { Left, Right };
    Q_ENUM(Direction)

    // Share of the row's width a drag must cover to count as a swipe.
    static constexpr double kThreshold = 0.4;
    // Distance the pointer moves before a press becomes a drag.
    static constexpr int kDragStart = 8;

    explicit SwipeRow(QWidget* content, QWidget* parent = nullptr);

    // What shows under the row while it is dragged that way: the colour, a
    // text and, when given, an icon beside the text (on the side the row
    // uncovers first).
    void setBackground(Direction direction, AppColors::Role color, const QString& label,
                       std::optional<AppIcons::Kind> icon = std::nullopt);
    void setDirectionEnabled(Direction direction, bool enabled);
    bool isDirectionEnabled(Direction direction) const;

    // Swipes as a completed drag does (no-op for a disabled direction).
    void swipe(Direction direction);

    QWidget* content() const { return m_content; }
    int dragOffset() const { return m_offset; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // As tall as the content at a width (wrapped summaries, names).
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

signals:
    void swiped(SwipeRow::Direction direction);
    // A press and release without a drag.
    void tapped();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Background {
        AppColors::Role color = AppColors::Role::cardBackground;
        QString label;
        std::optional<AppIcons::Kind> icon;
        bool set = false;
    };
    // Shows a background's text and icon on its label.
    void fillBackground(QLabel* label, const Background& background);
    void setOffset(int offset);
    // The background label of a direction, made on first use.
    QLabel* backgroundFor(Direction direction);

    QWidget* m_content;
    Background m_left;
    Background m_right;
    QLabel* m_leftBackground = nullptr;  // shown when swiping to the left (on the right side)
    QLabel* m_rightBackground = nullptr; // shown when swiping to the right (on the left side)
    bool m_leftEnabled = true;
    bool m_rightEnabled = true;
    bool m_pressed = false;
    bool m_dragging = false;
    int m_pressX = 0;
    int m_offset = 0;
};
