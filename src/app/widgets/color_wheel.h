#pragma once

#include <QColor>
#include <QWidget>

// A colour wheel: a hue ring around a square of saturation (left to right)
// and brightness (top to bottom). A press or a drag on the ring picks the
// hue, on the square the saturation and brightness; each pick is reported
// as an opaque colour.
class ColorWheel : public QWidget {
    Q_OBJECT
public:
    explicit ColorWheel(QWidget* parent = nullptr);

    // Shows `color` (the marks move; nothing is reported).
    void setColor(const QColor& color);
    QColor color() const;

    // Where the ring shows `hue` (0 to 359), and where the square shows a
    // saturation and brightness (0 to 1) of the current hue.
    QPointF ringPoint(double hue) const;
    QPointF squarePoint(double saturation, double value) const;

    QSize sizeHint() const override { return {240, 240}; }

signals:
    void colorPicked(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class Area { none, ring, square };
    QPointF center() const;
    double outerRadius() const;
    double ringWidth() const;
    QRectF squareRect() const;
    Area areaAt(const QPointF& point) const;
    void pickAt(const QPointF& point);

    double m_hue = 0;        // degrees
    double m_saturation = 0; // 0 to 1
    double m_value = 1;      // 0 to 1
    Area m_dragging = Area::none;
};
