/*
 * Three app-bar buttons for the roster editor. The view button pushes the game-day route with the
 * current roster. The status button shows whether the roster breaks constraints and opens the
 * violations list. The export button opens the export menu. showStatus follows the controller's
 * constraintViolationsChanged signal and stores the result in the button's "violations" property.
 * paintStatus reads that property, so a theme change and a status change repaint the same way. The
 * editor state is held by pointer and checked before each use.
 */
#include "widgets/roster_editor_actions.h"

#include "controllers/app_controller.h"
#include "modals/roster_editor_dialogs.h"
#include "platform/route_stack.h"
#include "services/route_arguments.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/fixed_colors.h"
#include "theme/text_style_helpers.h"
#include "view_models/roster_editor_state.h"

#include "utils/shaded_sheet.h"
#include "utils/theme_follower.h"
#include "utils/ui_utils.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace {

QToolButton* actionButton(QWidget* parent, const QString& objectName, const QString& text, const QString& tip) {
    QToolButton* button = UIUtils::toolButton(parent, objectName, text, tip);
    // Keeps each button at least 36 by 36 pixels.
    button->setMinimumSize(36, 36);
    return button;
}

} // namespace

RosterEditorActions::RosterEditorActions(AppController& controller, RosterEditorState& state, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_state(&state) {
    setObjectName(QStringLiteral("rosterEditorActions"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    m_view = actionButton(this, QStringLiteral("viewButton"), QStringLiteral("View"), QStringLiteral("View roster"));
    m_status = actionButton(this, QStringLiteral("constraintStatusButton"), QString(), QStringLiteral("Constraints"));
    m_export = actionButton(this, QStringLiteral("exportButton"), QStringLiteral("⇪"), QStringLiteral("Export"));
    // The export sign is 22 pixels at the base text size, grown and shrunk with the text.
    ThemeFollower::follow(m_export, [button = m_export] {
        const QString sheet =
            QStringLiteral("QToolButton { font-size: %1px; }").arg(TextStyleHelpers::scaledSize(22));
        // The sheet is set only when it differs, so a theme change that leaves the size unchanged
        // does not reset an identical style sheet.
        if (button->styleSheet() != sheet)
            button->setStyleSheet(sheet);
    });
    // If this runs before showStatus, the unset "violations" property reads as false and the sign
    // paints green.
    ThemeFollower::follow(m_status, [this] { paintStatus(); });
    row->addWidget(m_view);
    row->addWidget(m_status);
    row->addWidget(m_export);

    // The game-day view is pushed directly (not by route name) with the current roster.
    connect(m_view, &QToolButton::clicked, this, [this] {
        RouteStack::instance().push(QStringLiteral("/view-roster"), rosterArgument(m_controller.currentArmyListPtr()));
    });
    connect(m_status, &QToolButton::clicked, this, [this] {
        if (m_state)
            m_state->showConstraintViolations();
    });
    connect(m_export, &QToolButton::clicked, this, [this] {
        if (m_state)
            RosterEditorDialogs::showExportMenu(window(), *m_state);
    });
    // Connected first and then called once, so the button shows the current state before any
    // signal arrives.
    connect(&controller, &AppController::constraintViolationsChanged, this, &RosterEditorActions::showStatus);
    showStatus();
}

void RosterEditorActions::showStatus() {
    const bool violations = m_controller.hasConstraintViolations();
    // Stored on the button so paintStatus can repaint on theme changes without asking the
    // controller again.
    m_status->setProperty("violations", violations);
    m_status->setText(violations ? QStringLiteral("⚠") : QStringLiteral("✔"));
    m_status->setToolTip(violations ? QStringLiteral("The roster breaks constraints") : QStringLiteral("No constraint violations"));
    paintStatus();
}

void RosterEditorActions::paintStatus() {
    // Red or green, as the shade of it that reads on the app bar; 20 pixels
    // at the base text size, grown and shrunk with the text.
    const bool violations = m_status->property("violations").toBool();
    ShadedSheet::set(m_status,
                     QStringLiteral("QToolButton { color: %1; font-size: ") +
                         QString::number(TextStyleHelpers::scaledSize(20)) + QStringLiteral("px; }"),
                     violations ? AppColors::errorText() : FixedColors::success(),
                     {AppColors::secondaryBackground()});
}
