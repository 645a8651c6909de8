/*
 * Holds a shared set of expanded keys and the tiles that follow it. Each tile connects to its
 * state's changed signal. In sync it compares the state's answer with what it last showed, then
 * shows or hides the body, swaps the arrow and emits expandedChanged. A header click only toggles
 * the key in the state, so the tile changes through that same signal path. A lazy body builder
 * runs the first time sync finds the tile expanded.
 */
#include "widgets/expansion_tile.h"

#include "platform/app_exception.h"
#include "services/logging_service.h"
#include "utils/ui_utils.h"
#include "widgets/column_layout.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <utility>

void ExpansionState::setExpanded(const QString& key, bool expanded) {
    // A key already in the wanted state is a no-op, so a duplicate insert or the removal of an
    // absent key emits nothing.
    if (expanded == m_keys.contains(key))
        return;
    if (expanded)
        m_keys.insert(key);
    else
        m_keys.remove(key);
    emit changed();
}

void ExpansionState::setKeys(const QSet<QString>& keys) {
    if (keys == m_keys)
        return;
    m_keys = keys;
    emit changed();
}

ExpansionTile::ExpansionTile(const QString& key, ExpansionState* state, const QString& title, QWidget* parent)
    : QWidget(parent), m_key(key), m_state(state) {
    setObjectName(QStringLiteral("expansionTile:") + key);
    auto* layout = new ColumnLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    m_header = new QFrame(this);
    m_header->setObjectName(QStringLiteral("expansionHeader"));
    m_header->setCursor(Qt::PointingHandCursor);
    UIUtils::markTapTarget(m_header);
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(12, 8, 12, 8);
    m_title = UIUtils::plainLabel(title, m_header);
    m_title->setObjectName(QStringLiteral("expansionTitle"));
    m_title->setTextInteractionFlags(Qt::NoTextInteraction);
    m_arrow = new QLabel(m_header);
    m_arrow->setObjectName(QStringLiteral("expansionArrow"));
    row->addWidget(m_title, 1);
    row->addWidget(m_arrow);
    m_header->installEventFilter(this);
    layout->addWidget(m_header);

    m_body = new QFrame(this);
    m_body->setObjectName(QStringLiteral("expansionBody"));
    m_bodyLayout = new ColumnLayout(m_body);
    m_bodyLayout->setContentsMargins(12, 4, 12, 8);
    layout->addWidget(m_body);

    connect(m_state, &ExpansionState::changed, this, &ExpansionTile::sync);
    // Set to the opposite of the current state so the next sync cannot return early, and the
    // starting body, arrow and signal are always applied.
    m_shownExpanded = !isExpanded();
    sync();
}

void ExpansionTile::setBodyBuilder(std::function<void(QVBoxLayout*)> build) {
    m_bodyBuilder = std::move(build);
    buildBodyIfExpanded();
}

void ExpansionTile::buildBodyIfExpanded() {
    if (!m_bodyBuilder || !isExpanded())
        return;
    // Taken first: the builder runs once, even if it expands other tiles.
    auto build = std::exchange(m_bodyBuilder, nullptr);
    try {
        build(m_bodyLayout);
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("The content of ") + objectName() +
                              QStringLiteral(" could not be built: ") + errorText(error));
    }
}

void ExpansionTile::setTitle(const QString& title) {
    if (m_title->text() != title)
        m_title->setText(title);
}

void ExpansionTile::setHeaderWidget(QWidget* widget) {
    // The cast relies on the constructor giving the header a QHBoxLayout; inserting at 0 puts the
    // widget before the hidden title and the arrow.
    auto* row = static_cast<QHBoxLayout*>(m_header->layout());
    m_title->hide();
    widget->setParent(m_header);
    row->insertWidget(0, widget, 1);
}

void ExpansionTile::setHeaderTapHandler(std::function<void()> onTap) {
    m_headerTap = std::move(onTap);
}

QString ExpansionTile::title() const {
    return m_title->text();
}

bool ExpansionTile::isExpanded() const {
    // m_state is a QPointer, so a deleted state reads as collapsed instead of dangling.
    return m_state && m_state->isExpanded(m_key);
}

void ExpansionTile::sync() {
    const bool expanded = isExpanded();
    if (expanded == m_shownExpanded)
        return;
    m_shownExpanded = expanded;
    // The body is filled before it is made visible, so it never shows empty.
    if (expanded)
        buildBodyIfExpanded();
    m_body->setVisible(expanded);
    m_arrow->setText(expanded ? QStringLiteral("▾") : QStringLiteral("▸"));
    emit expandedChanged(expanded);
}

bool ExpansionTile::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_header && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        // The arrow (and the margin beside it) always toggles.
        const bool onArrow = at.x() >= m_arrow->geometry().left() - 4;
        if (m_headerTap && !onArrow) {
            m_headerTap();
            return true;
        }
        if (m_state)
            m_state->toggle(m_key);
        // The release is consumed in both branches, so the header never handles it itself.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
