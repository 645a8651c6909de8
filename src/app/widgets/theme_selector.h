#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <array>

class FlowLayout;

// One theme swatch: a band of the theme's three preview colours over a label
// strip, 80 wide, marked in the current palette's colours when selected. The
// whole swatch is the tap target.
class ThemeSwatchButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool selectedTheme READ isSelectedTheme)
public:
    static constexpr int kWidth = 80;
    static constexpr int kBandHeight = 60;
    static constexpr int kLabelHeight = 24;

    ThemeSwatchButton(const QString& themeId, const QString& label, const std::array<unsigned, 3>& colors,
                      QWidget* parent = nullptr);
    const QString& themeId() const { return m_themeId; }
    bool isSelectedTheme() const { return m_selected; }
    void setSelectedTheme(bool selected);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_themeId;
    std::array<unsigned, 3> m_colors;
    bool m_selected = false;
};

// The block at the end of "Display Settings": the heading "Theme", the eight
// swatches in a wrapping row (12 between swatches, 8 between lines) and the
// hint. It holds no state: the owner passes the current theme in and hears
// every tap, also on the current theme.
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

private:
    QString m_current;
    FlowLayout* m_flow = nullptr;
    QList<ThemeSwatchButton*> m_swatches;
};
