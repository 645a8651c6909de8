#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QAbstractButton;
class QIcon;
class QWidget;

// Works a colour out again after every theme change. A colour a widget takes
// from the theme when it is built (a tint chosen where it reads on what lies
// behind it, set as the widget's own style sheet) would otherwise keep the
// theme of that moment. `follow` runs `recolour` now and again whenever the
// palette reaching `watched` changes (a theme change restyles every open
// widget); the follower belongs to the widget.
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ThemeFollower(QWidget* watched, std::function<void()> recolour);

    std::function<void()> m_recolour;
    bool m_running = false; // a style set by the recolouring changes the palette too
};
