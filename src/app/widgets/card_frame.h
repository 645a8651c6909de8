#pragma once

#include "theme/app_colors.h"

#include <QFrame>
#include <QIcon>

#include <optional>

// A frame that paints its own rounded background (and optional border) in
// palette colours, read at every paint so it follows the theme.
class CardFrame : public QFrame {
    Q_OBJECT
public:
    explicit CardFrame(AppColors::Role background, double radius, QWidget* parent = nullptr,
                       std::optional<AppColors::Role> border = std::nullopt, double borderAlpha = 1.0);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppColors::Role m_background;
    double m_radius;
    std::optional<AppColors::Role> m_border;
    double m_borderAlpha;
};

// An indeterminate circular progress indicator in the accent colour.
class SpinnerWidget : public QWidget {
    Q_OBJECT
public:
    explicit SpinnerWidget(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_timer = 0;
    int m_angle = 0;
};

// Small line icons drawn in the primary text colour (the platform's icon
// theme is not relied on).
enum class PaintedIcon { Share, Back, Close, Copy };
QIcon paintedIcon(PaintedIcon kind, int size = 20);
