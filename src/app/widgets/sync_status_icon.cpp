/*
 * Draws the title bar's synchronisation symbol and keeps it in step with a flag and with the
 * controller's current sync service. The constructor connects the flag's changes to refresh and
 * the controller's service changes to followService. followService moves a single connection onto
 * whichever service is current, then calls refresh. refresh works out one of four states and
 * changes the tooltip and repaints only when that state moves. paintEvent draws the symbol only in
 * the Syncing and Completed states, so the Hidden and Transparent states leave a blank widget of
 * the same size.
 */
#include "widgets/sync_status_icon.h"

#include "controllers/app_controller.h"
#include "services/list_sync_service.h"
#include "services/logging_service.h"
#include "theme/app_colors.h"
#include "theme/fixed_colors.h"
#include "theme/text_style_helpers.h"
#include "utils/theme_follower.h"
#include "utils/observable_flag.h"

#include <QPainter>
#include <QPainterPath>

#include <QtMath>

#include <algorithm>
#include <cmath>
#include <exception>

SyncStatusIcon::SyncStatusIcon(int size, int margin, ObservableFlag* flag, AppController* controller,
                               QWidget* parent)
    : QWidget(parent), m_size(size), m_margin(margin), m_flag(flag), m_controller(controller) {
    setObjectName(QStringLiteral("syncStatusIcon"));
    // The fixed size goes through the theme follower so the scaled side is worked out again when
    // the text size changes.
    ThemeFollower::follow(this, [this] { setFixedSize(sizeHint()); });
    setAttribute(Qt::WA_TranslucentBackground);
    if (m_flag)
        connect(m_flag, &ObservableFlag::changed, this, &SyncStatusIcon::refresh);
    if (m_controller)
        connect(m_controller, &AppController::listSyncServiceChanged, this, &SyncStatusIcon::followService);
    // Picks up any service the controller already has and sets the first state; later changes come
    // in through the two connections above.
    followService();
}

QSize SyncStatusIcon::sizeHint() const {
    const int side = TextStyleHelpers::scaledSize(m_size) + 2 * TextStyleHelpers::scaledSize(m_margin);
    return {side, side};
}

void SyncStatusIcon::followService() {
    ListSyncService* service = m_controller ? m_controller->listSyncService() : nullptr;
    // The old connection is dropped only when the service object really changes, so one
    // isSyncingChanged signal never reaches refresh twice.
    if (service != m_service) {
        disconnect(m_serviceConnection);
        m_service = service;
        if (service)
            m_serviceConnection =
                connect(service, &ListSyncService::isSyncingChanged, this, &SyncStatusIcon::refresh);
    }
    refresh();
}

// The flag takes precedence over a running pass: with a service, a true flag gives Completed even
// while syncing. Without a service the state is Hidden whatever the flag says.
void SyncStatusIcon::refresh() {
    State state = State::Hidden;
    // If the flag or the service throws a std::exception, it is logged and the icon falls back to
    // Hidden, so the error does not escape into the signal that called refresh.
    try {
        if (m_service) {
            if (m_flag && m_flag->value())
                state = State::Completed;
            else if (m_service->isSyncing())
                state = State::Syncing;
            else
                state = State::Transparent;
        }
    } catch (const std::exception& e) {
        LoggingService::warning(QStringLiteral("Sync status icon: ") + errorText(e));
        state = State::Hidden;
    }
    // Nothing to do when the state is unchanged; this avoids needless tooltip resets and repaints.
    if (state == m_state)
        return;
    m_state = state;
    // Hidden and Transparent both get an empty tooltip.
    setToolTip(state == State::Completed ? QStringLiteral("Synchronised")
                                         : (state == State::Syncing ? QStringLiteral("Synchronising") : QString()));
    update();
}

QColor SyncStatusIcon::symbolColor() const {
    // Fixed, like traffic lights, in every theme.
    switch (m_state) {
    case State::Completed:
        return FixedColors::success();
    case State::Syncing:
        return FixedColors::warning();
    case State::Transparent:
    case State::Hidden:
        break;
    }
    return Qt::transparent;
}

void SyncStatusIcon::paintEvent(QPaintEvent*) {
    // Hidden and Transparent paint nothing, which leaves the reserved square empty.
    if (m_state != State::Completed && m_state != State::Syncing)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double size = TextStyleHelpers::scaledSize(m_size);
    const double margin = TextStyleHelpers::scaledSize(m_margin);
    // The circle is inset by 12% of the symbol size on each side and is 76% wide. For example,
    // size 20 and margin 4 give a 15.2-pixel square at (6.4, 6.4).
    const QRectF box(margin + size * 0.12, margin + size * 0.12, size * 0.76, size * 0.76);
    // The stroke is a tenth of the symbol size but never thinner than 1.5 pixels.
    QPen pen(symbolColor(), std::max(1.5, size / 10.0), Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    // Two arcs with arrow heads: the usual "sync" symbol.
    painter.drawArc(box, 30 * 16, 150 * 16);
    painter.drawArc(box, 210 * 16, 150 * 16);
    const double r = box.width() / 2;
    const QPointF c = box.center();
    // Places a head at the point on the circle at angleDeg; y is negated because screen y grows
    // downward. Two strokes of 22% of the size leave the tip, one horizontal and one vertical. For
    // the head at 30 degrees (dir -1) they run left and down; for the head at 210 degrees (dir 1)
    // they run right and up.
    auto head = [&](double angleDeg, double dir) {
        const double a = qDegreesToRadians(angleDeg);
        const QPointF tip(c.x() + r * std::cos(a), c.y() - r * std::sin(a));
        const double l = size * 0.22;
        painter.drawLine(tip, tip + QPointF(dir * l, 0));
        painter.drawLine(tip, tip + QPointF(0, -dir * l));
    };
    head(30, -1);
    head(210, 1);
}
