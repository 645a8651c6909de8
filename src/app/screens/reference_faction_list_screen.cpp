/*
 * Fetches every faction name from the stratagem service and lists them as rows, each opening
 * "/reference-faction" with its name. Loads follow the same generation check as the other
 * reference screens, so a stale or orphaned result is dropped. An empty list shows a centred
 * message instead.
 */
#include "screens/reference_faction_list_screen.h"

#include "platform/app_exception.h"
#include "platform/async.h"
#include "services/logging_service.h"
#include "services/navigation_service.h"
#include "services/stratagem_service.h"
#include "theme/text_style_helpers.h"
#include "utils/keyed_list.h"
#include "utils/ui_utils.h"
#include "widgets/reference_rules_widgets.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

ReferenceFactionListScreen::ReferenceFactionListScreen(QWidget* parent)
    : ReferenceScreen(QStringLiteral("referenceFactionListScreen"), QStringLiteral("Reference"), parent) {
    reload();
}

void ReferenceFactionListScreen::reload() {
    startDetached(loadFactions(), QStringLiteral("Loading the factions failed"));
}

QCoro::Task<> ReferenceFactionListScreen::loadFactions() {
    QPointer<ReferenceFactionListScreen> self(this);
    // Each load takes a new generation. When an older load resumes after a newer one has started,
    // it finds the mismatch and returns.
    const quint64 generation = ++m_generation;
    std::shared_ptr<StratagemService> service = m_service;
    showLoading();
    try {
        QStringList factions = co_await service->getAllFactions();
        if (!self || self->m_generation != generation)
            co_return;
        // The list is replaced only when the fetch succeeds; a failure keeps the old one.
        self->m_factions = std::move(factions);
        self->showFactions();
    } catch (const std::exception& e) {
        if (!self || self->m_generation != generation)
            co_return;
        LoggingService::error(QStringLiteral("Error loading factions: ") + errorText(e));
        self->showError(QStringLiteral("Failed to load factions: ") + errorText(e));
    }
}

void ReferenceFactionListScreen::showFactions() {
    QVBoxLayout* column = showContent();
    // Stretches on both sides centre the message vertically in the column.
    if (m_factions.isEmpty()) {
        QLabel* empty = UIUtils::plainLabel(QStringLiteral("No factions found"));
        empty->setObjectName(QStringLiteral("emptyText"));
        empty->setAlignment(Qt::AlignCenter);
        TextStyleHelpers::styleText(empty, AppColors::Role::primaryText);
        column->addStretch(1);
        column->addWidget(empty);
        column->addStretch(1);
        return;
    }
    // This overrides the spacing of 12 that showContent sets, so faction rows sit closer together.
    column->setSpacing(8);
    for (const QString& faction : m_factions) {
        column->addWidget(ReferenceCards::listRow(unitObjectName(QStringLiteral("factionRow"), faction), faction,
                                                  [faction] {
                                                      startDetached(
                                                          [](QString name) -> QCoro::Task<> {
                                                              co_await NavigationService::toNamed(
                                                                  QStringLiteral("/reference-faction"), name);
                                                          }(faction),
                                                          QStringLiteral("Opening the faction failed"));
                                                  },
                                                  nullptr));
    }
    // The trailing stretch keeps the rows at the top when they do not fill the view.
    column->addStretch(1);
}
