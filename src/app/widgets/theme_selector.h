#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <array>

class FlowLayout;

// One theme swatch: a band of the theme's three preview colours over a label
// strip, 80 wide and 24 high or as much more as its label needs at the text
// size, marked in the current palette's colours when selected. The whole
// swatch is the tap target.
class ThemeSwatchButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool selectedTheme READ isSelectedTheme)
    // Where the label is drawn (its colour is the palette's window text).
    Q_PROPERTY(QRect textRect READ textRect)
public:
    static constexpr int kWidth = 80;
    static constexpr int kBandHeight = 60;
    static constexpr int kLabelHeight = 24;
    // Room beside the label within the strip, on each side.
    static constexpr int kLabelMargin = 6;
    // The logical size of the label's text (scaled by the text scale).
    static constexpr int kLabelTextSize = 10;

    ThemeSwatchButton(const QString& themeId, const QString& label, const std::array<QColor, 3>& colors,
                      QWidget* parent = nullptr);
    const QString& themeId() const { return m_themeId; }
    bool isSelectedTheme() const { return m_selected; }
    void setSelectedTheme(bool selected);
    QSize sizeHint() const override;
    QRect textRect() const;

    // The label's font at the current text size, bold when selected.
    QFont labelFont(bool bold) const;
    // The box (band and strip) its label needs at the current text size,
    // bold as when selected: at least kWidth by kBandHeight + kLabelHeight.
    QSize neededBox() const;
    // Sizes the swatch to hold a box of `box` (the selector gives all its
    // swatches the box of the widest label).
    void setBox(const QSize& box);
    // Where the label is drawn, in the swatch's coordinates.
    QRectF labelRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_themeId;
    std::array<QColor, 3> m_colors;
    bool m_selected = false;
    QSize m_box{kWidth, kBandHeight + kLabelHeight};
};

// The block at the end of "Display Settings": the heading "Theme", the eight
// swatches in a wrapping row (12 between swatches, 8 between lines) and the
// hint. It holds no state: the owner passes the current theme in and hears
// every tap, also on the current theme. The swatches share one size, the one
// the widest label needs, sized again whenever the text size changes.
class ThemeSelector : public QWidget {
    Q_OBJECT
public:
    explicit ThemeSelector(QWidget* parent = nullptr);
    void setCurrentTheme(const QString& themeId);
    const QString& currentTheme() const { return m_current; }
    ThemeSwatchButton* swatch(const QString& themeId) const;
    FlowLayout* swatchLayout() const { return m_flow; }

signals:
    void themeChanged(const QString& themeId);

protected:
    void changeEvent(QEvent* event) override;

private:
    void fitSwatches();

    QString m_current;
    FlowLayout* m_flow = nullptr;
    QList<ThemeSwatchButton*> m_swatches;
};
