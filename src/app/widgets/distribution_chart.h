#pragma once

#include "view_models/monte_carlo_view.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

// The distribution chart of one step of a simulation, drawn with QPainter:
// columns ("Distribution", per cent of runs with exactly x, on the right
// axis "distributionAxis") and a line ("Cumulative", per cent of runs with x
// or more, on the left axis "cumulativeAxis", 0 to 100) over a numeric
// horizontal axis. With the read-out on, a click on the plot shows a
// vertical line at the nearest value and one tooltip per series.
class DistributionChart : public QWidget {
    Q_OBJECT
public:
    struct Style {
        int labelSize = 10;
        bool readOut = true;
    };

    DistributionChart(QList<ChartDataPoint> points, QString stepLabel, Style style, QWidget* parent = nullptr);

    // The columns' colour: the blue of the player's own turn, as the shade of
    // it that stands out from the chart's card.
    static QColor columnColour();

    const QList<ChartDataPoint>& points() const { return m_points; }
    ChartRange range() const { return m_range; }
    // The horizontal span drawn: the range, from half a slot before the first value.
    ChartRange plotSpan() const { return m_span; }
    // The right axis' upper end (automatic from the data).
    double distributionAxisMax() const { return m_distributionMax; }

    // Shows the read-out at the value nearest to x; hides it without points.
    void showReadOutAt(double x);
    void hideReadOut();
    // The shown tooltips' texts (Distribution, then Cumulative); empty when hidden.
    QStringList readOutTexts() const;
    std::optional<double> readOutValue() const;
    // The plot's horizontal pixel position of a value, and back.
    double positionOf(double x) const;
    double valueAt(double pixel) const;
    QRectF plotRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    double yLeft(double percent) const;
    double yRight(double percent) const;
    QFont labelFont() const;

    QList<ChartDataPoint> m_points;
    QString m_stepLabel;
    Style m_style;
    ChartRange m_range;
    ChartRange m_span;
    double m_distributionMax = 1;
    double m_distributionStep = 1;
    int m_readOut = -1;
};

// The chart card of the results view: the title "<Label> Distribution", the
// caption row and the chart 300 high; or, without values, a box 300 high
// with "No data available".
QWidget* buildDistributionChartCard(const QList<int>& values, const QString& step, QWidget* parent = nullptr);

// The summary image's chart: the caption row (size 9) and the chart 250 high
// without read-out; nullptr when there are no values.
QWidget* buildExportChart(const QList<int>& values, const QString& step, QWidget* parent = nullptr);
