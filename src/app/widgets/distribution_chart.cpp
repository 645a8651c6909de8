/*
 * Draws a distribution of simulated results: columns for each value's share against a right axis
 * scaled to the largest share, a cumulative line against a fixed 0 to 100 left axis, and, when the
 * style allows, a read-out of the point nearest a press. plotRect sets the gutters from the label
 * font, and positionOf, valueAt, yLeft and yRight map data to pixels through it, so painting and
 * hit tests agree. The two builders wrap a chart with its captions either as a titled card, with a
 * placeholder when there is no data, or as a bare box for export.
 */
#include "widgets/distribution_chart.h"

#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/text_style_helpers.h"
#include "utils/theme_follower.h"
#include "widgets/card_frame.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Space kept clear around the whole chart, labels included.
constexpr double kMargin = 10;
// Length of the axis tick marks.
constexpr double kTick = 5;

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

// A "nice" step near `raw` (1, 2, 2.5 or 5 times a power of ten).
double niceStep(double raw) {
    // A non-positive step falls back to 1, so an all-zero chart still has a right axis.
    if (raw <= 0)
        return 1;
    // Example: 3.4 has a power of 1 and the first factor covering it is 5, giving 5; 0.7 has a
    // power of 0.1 and takes 10, giving 1.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double f : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (raw <= f * power)
            return f * power;
    return 10 * power;
}

QString axisNumber(double v) {
    // The locale's separators with up to six significant digits, so whole numbers print without
    // decimals.
    return QLocale().toString(v, 'g', 6);
}

// The text colour at 70 % over the chart's card, as a shade that reads there
// (captions and axis labels).
QColor faintText() {
    const QColor card = AppColors::secondaryCardBackground();
    // Text mixed 70% over the card colour, then passed to readableShade against that card.
    return AppTheme::readableShade(AppTheme::mixed(card, AppTheme::primaryTextShown(), 0.7), {card});
}

QLabel* captionLabel(const QString& text, int size, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    // The point size is scaled by the app's text size multiplier.
    f.setPixelSize(int(std::lround(size * TextStyleHelpers::fontSizeMultiplier())));
    label->setFont(f);
    // The colour is set in a callback handed to ThemeFollower::follow rather than once here.
    ThemeFollower::follow(label, [label] {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, faintText());
        label->setPalette(p);
    });
    return label;
}

QWidget* captionRow(int size, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The left caption names the left (cumulative) axis, the right one the right (distribution)
    // axis.
    layout->addWidget(captionLabel(QStringLiteral("Cumulative %"), size, row));
    layout->addStretch(1);
    layout->addWidget(captionLabel(QStringLiteral("Distribution %"), size, row));
    return row;
}

} // namespace

QColor DistributionChart::columnColour() {
    // The column colour is shaded to meet the edge contrast against the chart's card.
    return AppTheme::readableShade(AppColors::yourTurnStratagem(), {AppColors::secondaryCardBackground()},
                                   AppTheme::kEdgeContrast);
}

DistributionChart::DistributionChart(QList<ChartDataPoint> points, QString stepLabel, Style style, QWidget* parent)
    : QWidget(parent), m_points(std::move(points)), m_stepLabel(std::move(stepLabel)), m_style(style) {
    m_range = MonteCarloView::chartRange(m_points);
    m_span = MonteCarloView::chartPlotSpan(m_points);
    double top = 0;
    for (const auto& p : m_points)
        top = std::max(top, p.percentage);
    // Five steps over the largest share, rounded to a nice step: a top of 23% gives a step of 5
    // and a maximum of 25; the 1e-9 keeps an exact 20 at 20 instead of 25.
    m_distributionStep = niceStep(top / 5);
    m_distributionMax = std::max(m_distributionStep, std::ceil(top / m_distributionStep - 1e-9) * m_distributionStep);
    setMinimumWidth(200);
    // Its columns carry the data: the contrast check measures them on their ground.
    setProperty("paintsMarks", true);
    if (m_style.readOut)
        setCursor(Qt::CrossCursor);
}

QFont DistributionChart::labelFont() const {
    QFont f = font();
    // Never below 1 pixel, however small the multiplier.
    f.setPixelSize(std::max(1, int(std::lround(m_style.labelSize * TextStyleHelpers::fontSizeMultiplier()))));
    return f;
}

QRectF DistributionChart::plotRect() const {
    const QFontMetricsF fm(labelFont());
    // The left gutter fits the widest left label, "100%", plus the tick and a gap.
    const double left = fm.horizontalAdvance(QStringLiteral("100%")) + kTick + 4;
    QString widest = QStringLiteral("0%");
    // The same steps paintEvent labels, so the right gutter fits its widest label.
    for (double v = 0; v <= m_distributionMax + 1e-9; v += m_distributionStep) {
        const QString text = axisNumber(v) + QLatin1Char('%');
        if (fm.horizontalAdvance(text) > fm.horizontalAdvance(widest))
            widest = text;
    }
    const double right = fm.horizontalAdvance(widest) + kTick + 4;
    const double bottom = fm.height() + kTick + 4;
    // Half a line on top keeps the label centred on the top grid line inside the widget.
    const double top = fm.height() / 2;
    // Width and height are kept at least 1 so the mappings below never scale by zero.
    return QRectF(kMargin + left, kMargin + top, std::max(1.0, width() - 2 * kMargin - left - right),
                  std::max(1.0, height() - 2 * kMargin - top - bottom));
}

double DistributionChart::positionOf(double x) const {
    const QRectF plot = plotRect();
    const double span = m_span.max - m_span.min;
    // A span of zero (a single value) puts it at the plot's centre.
    if (span <= 0)
        return plot.center().x();
    // Example: a span of 2 to 12 and a plot from 50 that is 200 wide put 7 at 150.
    return plot.left() + (x - m_span.min) / span * plot.width();
}

double DistributionChart::valueAt(double pixel) const {
    const QRectF plot = plotRect();
    const double span = m_span.max - m_span.min;
    // The inverse of positionOf: with a span of 2 to 12 on that plot, pixel 150 gives 7.
    if (plot.width() <= 0)
        return m_span.min;
    return m_span.min + (pixel - plot.left()) / plot.width() * span;
}

double DistributionChart::yLeft(double percent) const {
    const QRectF plot = plotRect();
    return plot.bottom() - std::clamp(percent, 0.0, 100.0) / 100 * plot.height();
}

double DistributionChart::yRight(double percent) const {
    const QRectF plot = plotRect();
    // The right axis runs from 0 to the rounded maximum: with 25, a share of 10% sits 40% of the
    // way up.
    return plot.bottom() - std::clamp(percent / m_distributionMax, 0.0, 1.0) * plot.height();
}

void DistributionChart::showReadOutAt(double x) {
    // Stores the index of the nearest point; -1 means no read-out.
    m_readOut = MonteCarloView::nearestPoint(m_points, x);
    update();
}

void DistributionChart::hideReadOut() {
    m_readOut = -1;
    update();
}

QStringList DistributionChart::readOutTexts() const {
    if (m_readOut < 0 || m_readOut >= m_points.size())
        return {};
    return MonteCarloView::readOutTexts(m_stepLabel, m_points[m_readOut]);
}

std::optional<double> DistributionChart::readOutValue() const {
    if (m_readOut < 0 || m_readOut >= m_points.size())
        return std::nullopt;
    return m_points[m_readOut].x;
}

void DistributionChart::mousePressEvent(QMouseEvent* event) {
    if (!m_style.readOut || m_points.isEmpty())
        return QWidget::mousePressEvent(event);
    // Four pixels of slack count presses on the axes; presses further out hide the read-out.
    const QRectF plot = plotRect().adjusted(-4, -4, 4, 4);
    if (!plot.contains(event->position())) {
        hideReadOut();
        return;
    }
    showReadOutAt(valueAt(event->position().x()));
    event->accept();
}

void DistributionChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF plot = plotRect();
    const QColor text = AppTheme::primaryTextShown();
    const QColor axisColor = withAlpha(text, 0.2);
    const QColor labelColor = faintText();
    const QFont font = labelFont();
    painter.setFont(font);
    const QFontMetricsF fm(font);

    // Horizontal grid lines of the left axis, and its labels.
    for (int v = 0; v <= 100; v += 20) {
        const double y = yLeft(v);
        painter.setPen(QPen(withAlpha(text, 0.1), 1));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(QPen(axisColor, 1));
        painter.drawLine(QPointF(plot.left() - kTick, y), QPointF(plot.left(), y));
        painter.setPen(labelColor);
        const QString label = axisNumber(v) + QLatin1Char('%');
        painter.drawText(QRectF(kMargin, y - fm.height() / 2, plot.left() - kTick - 4 - kMargin, fm.height()),
                         Qt::AlignRight | Qt::AlignVCenter, label);
    }
    // Right axis labels.
    for (double v = 0; v <= m_distributionMax + 1e-9; v += m_distributionStep) {
        const double y = yRight(v);
        painter.setPen(QPen(axisColor, 1));
        painter.drawLine(QPointF(plot.right(), y), QPointF(plot.right() + kTick, y));
        painter.setPen(labelColor);
        const QString label = axisNumber(v) + QLatin1Char('%');
        painter.drawText(QRectF(plot.right() + kTick + 4, y - fm.height() / 2, width() - plot.right() - kTick - 4 - kMargin,
                                fm.height()),
                         Qt::AlignRight | Qt::AlignVCenter, label);
    }
    // Axis lines.
    painter.setPen(QPen(axisColor, 1));
    painter.drawLine(plot.bottomLeft(), plot.topLeft());
    painter.drawLine(plot.bottomRight(), plot.topRight());
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());

    // The axes stand even without data; everything below needs points.
    if (m_points.isEmpty())
        return;

    // Horizontal axis: one label per whole number, overlapping ones left out.
    const int first = int(std::ceil(m_span.min));
    const int last = int(std::floor(m_span.max));
    double widest = 0;
    for (int v = first; v <= last; ++v)
        widest = std::max(widest, fm.horizontalAdvance(axisNumber(v)));
    const double unit = positionOf(first + 1) - positionOf(first);
    // Labels are spread so they cannot collide: widest 14 and unit 8 give ceil(20 / 8) = 3, a
    // label every third value; every value still gets a tick.
    const int every = unit > 0 ? std::max(1, int(std::ceil((widest + 6) / unit))) : 1;
    for (int v = first; v <= last; ++v) {
        const double x = positionOf(v);
        painter.setPen(QPen(axisColor, 1));
        painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + kTick));
        if ((v - first) % every != 0)
            continue;
        painter.setPen(labelColor);
        painter.drawText(QRectF(x - widest, plot.bottom() + kTick + 2, 2 * widest, fm.height()), Qt::AlignCenter,
                         axisNumber(v));
    }

    // Columns, 0.8 of their slot wide, top corners rounded.
    const double slot = positionOf(m_points.first().x + 1) - positionOf(m_points.first().x);
    const double barWidth = std::max(1.0, slot * 0.8);
    painter.setPen(Qt::NoPen);
    painter.setBrush(columnColour());
    painter.save();
    // The clip keeps bars, and their hidden bottom corners, inside the plot.
    painter.setClipRect(plot);
    for (const auto& p : m_points) {
        const double x = positionOf(p.x);
        const double top = yRight(p.percentage);
        const QRectF bar(x - barWidth / 2, top, barWidth, plot.bottom() - top);
        if (bar.height() <= 0)
            continue;
        // Up to 4 pixels, never more than half the width or the full height.
        const double r = std::min({4.0, bar.width() / 2, bar.height()});
        QPainterPath path;
        // Extending the bar down by the radius puts its rounded bottom corners below the plot,
        // where the clip cuts them off.
        path.addRoundedRect(bar.adjusted(0, 0, 0, r), r, r);
        painter.drawPath(path);
    }
    painter.restore();

    // The cumulative line.
    QPainterPath line;
    // One vertex per point, joined in order.
    for (int i = 0; i < m_points.size(); ++i) {
        const QPointF pt(positionOf(m_points[i].x), yLeft(m_points[i].cumulative));
        if (i == 0)
            line.moveTo(pt);
        else
            line.lineTo(pt);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(labelColor, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(line);

    // The read-out.
    if (m_readOut < 0 || m_readOut >= m_points.size())
        return;
    const ChartDataPoint& p = m_points[m_readOut];
    const double x = positionOf(p.x);
    painter.setPen(QPen(withAlpha(text, 0.3), 1));
    painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    QFont tipFont = font;
    tipFont.setPixelSize(std::max(1, int(std::lround(12 * TextStyleHelpers::fontSizeMultiplier()))));
    painter.setFont(tipFont);
    const QFontMetricsF tm(tipFont);
    const QStringList texts = readOutTexts();
    // The i-th read-out text is anchored at anchors[i]: the first at the column top, the second at
    // the cumulative point.
    const QList<double> anchors{yRight(p.percentage), yLeft(p.cumulative)};
    QList<QRectF> placed;
    for (int i = 0; i < texts.size(); ++i) {
        const QStringList lines = texts[i].split(QLatin1Char('\n'));
        double w = 0;
        for (const QString& l : lines)
            w = std::max(w, tm.horizontalAdvance(l));
        const QSizeF size(w + 16, tm.height() * lines.size() + 8);
        // Each box starts above and to the right of its anchor, flips left past the right edge,
        // drops below the anchor past the top, moves under any earlier box it meets and is pulled
        // back above the bottom edge.
        QRectF box(QPointF(x + 8, anchors[i] - size.height() - 4), size);
        if (box.right() > width() - 2)
            box.moveRight(x - 8);
        if (box.top() < 2)
            box.moveTop(anchors[i] + 4);
        for (const QRectF& other : placed)
            if (box.intersects(other))
                box.moveTop(other.bottom() + 4);
        if (box.bottom() > height() - 2)
            box.moveBottom(height() - 2);
        placed.append(box);
        painter.setPen(QPen(withAlpha(text, 0.2), 1));
        painter.setBrush(AppColors::cardBackground());
        painter.drawRoundedRect(box, 4, 4);
        painter.setPen(text);
        painter.drawText(box.adjusted(8, 4, -8, -4), Qt::AlignLeft | Qt::AlignVCenter, texts[i]);
        // The dot takes its series' colour: the column colour for the first text, the line colour
        // for the second.
        painter.setBrush(i == 0 ? columnColour() : labelColor);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(x, anchors[i]), 3.5, 3.5);
    }
}

QWidget* buildDistributionChartCard(const QList<int>& values, const QString& step, QWidget* parent) {
    // Without values a placeholder of the chart's height keeps the page's layout.
    if (values.isEmpty()) {
        auto* box = new QWidget(parent);
        box->setObjectName(QStringLiteral("noChartData"));
        box->setFixedHeight(300);
        auto* layout = new QVBoxLayout(box);
        auto* label = new QLabel(QStringLiteral("No data available"), box);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        TextStyleHelpers::styleText(label, AppColors::Role::secondaryText);
        layout->addWidget(label);
        return box;
    }
    auto* card = new CardFrame(AppColors::Role::secondaryCardBackground, 8, parent);
    card->setObjectName(QStringLiteral("chartCard"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(0);
    auto* title = new QLabel(MonteCarloView::stepLabel(step) + QStringLiteral(" Distribution"), card);
    title->setObjectName(QStringLiteral("chartTitle"));
    title->setTextFormat(Qt::PlainText);
    TextStyleHelpers::styleText(title, AppColors::Role::primaryText, 18, true);
    layout->addWidget(title);
    layout->addSpacing(16);
    layout->addWidget(captionRow(10, card));
    layout->addSpacing(4);
    // Labels at 10 with the press read-out on; the export chart below uses 9 with it off.
    auto* chart = new DistributionChart(MonteCarloView::chartPoints(values), MonteCarloView::stepLabel(step),
                                        {10, true}, card);
    chart->setObjectName(QStringLiteral("distributionChart"));
    chart->setFixedHeight(300);
    layout->addWidget(chart);
    return card;
}

QWidget* buildExportChart(const QList<int>& values, const QString& step, QWidget* parent) {
    // Unlike the card, the export chart gives nullptr for no values rather than a placeholder.
    if (values.isEmpty())
        return nullptr;
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("exportChart"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(captionRow(9, box));
    layout->addSpacing(4);
    auto* chart = new DistributionChart(MonteCarloView::chartPoints(values), MonteCarloView::stepLabel(step),
                                        {9, false}, box);
    chart->setObjectName(QStringLiteral("distributionChart"));
    chart->setFixedHeight(250);
    layout->addWidget(chart);
    return box;
}
