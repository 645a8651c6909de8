/*
 * Each follower is a child of its widget. It runs its recolour once when it is made, then again on
 * every palette change reaching the widget and on every text-size change that
 * TextStyleHelpers::notifier signals. The helpers wrap follow for palette-named style sheets and
 * for icons.
 */
#include "utils/theme_follower.h"

#include "theme/app_theme.h"
#include "theme/text_style_helpers.h"

#include <QAbstractButton>
#include <QEvent>
#include <QIcon>
#include <QWidget>

ThemeFollower::ThemeFollower(QWidget* watched, std::function<void()> recolour)
    : QObject(watched), m_recolour(std::move(recolour)) {
    watched->installEventFilter(this);
    connect(&TextStyleHelpers::notifier(), &TextScaleNotifier::fontSizeMultiplierChanged, this,
            &ThemeFollower::run);
}

void ThemeFollower::run() {
    // A recolour that sets a style sheet or an icon can raise another PaletteChange on the same
    // widget; this flag stops that from re-entering the recolour.
    if (m_running)
        return;
    m_running = true;
    m_recolour();
    m_running = false;
}

void ThemeFollower::follow(QWidget* watched, std::function<void()> recolour) {
    auto* follower = new ThemeFollower(watched, std::move(recolour));
    // The first run is direct, so the widget has its colours before it is first shown.
    follower->m_recolour();
}

bool ThemeFollower::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        run();
    return QObject::eventFilter(watched, event);
}

void ThemeFollower::styleSheet(QWidget* watched, const QString& sheet) {
    follow(watched, [watched, sheet] {
        const QString coloured = AppTheme::withColours(sheet);
        // Set only on a change, so a run triggered by its own restyling does no further work.
        if (watched->styleSheet() != coloured)
            watched->setStyleSheet(coloured);
    });
}

void ThemeFollower::icon(QAbstractButton* button, std::function<QIcon()> make) {
    follow(button, [button, make] { button->setIcon(make()); });
}

void ThemeFollower::sizedIcon(QAbstractButton* button, int logicalSize, std::function<QIcon(int size)> make) {
    follow(button, [button, logicalSize, make] {
        const int size = TextStyleHelpers::scaledSize(logicalSize);
        button->setIconSize(QSize(size, size));
        button->setIcon(make(size));
    });
}
