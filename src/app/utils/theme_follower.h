#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QAbstractButton;
class QIcon;
class QWidget;

// Works a colour or a size out again after every theme change and every
// change of the text size. A colour a widget takes from the theme when it is
// built (a tint chosen where it reads on what lies behind it, set as the
// widget's own style sheet), or a size it takes from the text size (a font
// size in its own sheet, an icon drawn beside text), would otherwise keep the
// theme or the text size of that moment. `follow` runs `recolour` now and
// again whenever the palette reaching `watched` changes (a theme change
// restyles every open widget) or the text size changes; the follower belongs
// to the widget.
class ThemeFollower : public QObject {
public:
    static void follow(QWidget* watched, std::function<void()> recolour);
    // Gives `watched` the style sheet `sheet` whose colours are palette names
    // ("@cardBackground", as in the application's style sheet), in the
    // colours of the current theme, and again after every theme change.
    static void styleSheet(QWidget* watched, const QString& sheet);
    // Gives `button` the icon `make` draws (in theme colours), drawn again
    // after every theme change.
    static void icon(QAbstractButton* button, std::function<QIcon()> make);
    // Gives `button` an icon `logicalSize` pixels square at the base text
    // size, grown and shrunk with the text (TextStyleHelpers::scaledSize):
    // `make` draws it at the size in pixels it is given, in theme colours,
    // again after every theme change and every change of the text size.
    static void sizedIcon(QAbstractButton* button, int logicalSize, std::function<QIcon(int size)> make);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ThemeFollower(QWidget* watched, std::function<void()> recolour);
    void run();

    std::function<void()> m_recolour;
    bool m_running = false; // a style set by the recolouring changes the palette too
};
