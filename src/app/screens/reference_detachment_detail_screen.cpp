/*
 * Loads a detachment's rules, enhancements and stratagems from the stratagem service in turn
 * through one coroutine, then rebuilds the content column from the three stored lists. The
 * constructor starts the first load, and reload (also reached through the frame's Retry button)
 * starts each later one. Every load increments m_generation and drops its results if the screen
 * has been destroyed or a newer load has begun. A section is shown only when its list is
 * non-empty, and the enhancements section starts expanded.
 */
#include "screens/reference_detachment_detail_screen.h"

#include "platform/app_exception.h"
#include "platform/async.h"
#include "services/logging_service.h"
#include "services/stratagem_service.h"
#include "view_models/reference_views.h"
#include "widgets/expansion_tile.h"
#include "widgets/reference_rules_widgets.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

ReferenceDetachmentDetailScreen::ReferenceDetachmentDetailScreen(QString detachment, QWidget* parent)
    : ReferenceScreen(QStringLiteral("referenceDetachmentDetailScreen"), detachment, parent),
      m_detachment(std::move(detachment)), m_enhancementKeys(new ExpansionState(this)) {
    m_enhancementKeys->setExpanded(QStringLiteral("enhancements_section"), true);
    reload();
}

// Static, so it can be handed to StratagemsWidget as a plain function pointer.
QString ReferenceDetachmentDetailScreen::_cleanText(const QString& text) {
    return ReferenceViews::cleanDisplayText(text);
}

void ReferenceDetachmentDetailScreen::reload() {
    // The task runs without being awaited. A failure that escapes it is reported with this
    // message.
    startDetached(loadDetachmentData(), QStringLiteral("Loading the detachment failed"));
}

QCoro::Task<> ReferenceDetachmentDetailScreen::loadDetachmentData() {
    // The QPointer becomes null if the screen is destroyed while the coroutine is suspended. Each
    // resume checks it before touching members.
    QPointer<ReferenceDetachmentDetailScreen> self(this);
    // Two quick reloads take generations 1 and 2. When the first resumes, it sees m_generation
    // equal to 2 and returns without touching the screen.
    const quint64 generation = ++m_generation;
    // The service pointer and the name are copied so the awaited calls do not depend on `this`
    // still existing.
    std::shared_ptr<StratagemService> service = m_service;
    const QString detachment = m_detachment;
    showLoading();
    try {
        QList<DetachmentRule> rules = co_await service->getDetachmentRules(detachment);
        if (!self || self->m_generation != generation)
            co_return;
        QList<Enhancement> enhancements = co_await service->getEnhancementsByDetachment(detachment);
        if (!self || self->m_generation != generation)
            co_return;
        QList<Stratagem> stratagems = co_await service->getStratagemsByDetachment(detachment);
        if (!self || self->m_generation != generation)
            co_return;
        // Results are stored only after all three calls succeed. A failure in any call leaves the
        // previous lists in place.
        self->m_rules = std::move(rules);
        self->m_enhancements = std::move(enhancements);
        self->m_stratagems = std::move(stratagems);
        self->showDetachment();
    } catch (const std::exception& e) {
        // The same check stops a failure from a stale or orphaned load from replacing newer
        // content with an error.
        if (!self || self->m_generation != generation)
            co_return;
        LoggingService::error(QStringLiteral("Error loading detachment data: ") + errorText(e));
        self->showError(QStringLiteral("Failed to load detachment data: ") + errorText(e));
    }
}

void ReferenceDetachmentDetailScreen::showDetachment() {
    QVBoxLayout* column = showContent();
    if (!m_rules.isEmpty())
        column->addWidget(new DetachmentRulesWidget(m_rules));
    if (!m_enhancements.isEmpty()) {
        // The list and the state pointer are captured by value, so the builder does not read the
        // screen's members.
        const QList<Enhancement> enhancements = m_enhancements;
        ExpansionState* keys = m_enhancementKeys;
        column->addWidget(ReferenceCards::outerCard(
            QStringLiteral("enhancements_section"), QStringLiteral("Enhancements"), keys,
            [enhancements, keys](QVBoxLayout* body) {
                for (qsizetype i = 0; i < enhancements.size(); ++i) {
                    const Enhancement& enhancement = enhancements[i];
                    // An enhancement without a description gets an empty body builder, so its card
                    // has nothing to expand.
                    const QString text = enhancement.description.value_or(QString());
                    // Each card opens on its own (no remembered state): keyed by position.
                    QFrame* card = ReferenceCards::innerCard(
                        QStringLiteral("enhancement_%1").arg(i), _cleanText(enhancement.name),
                        AppColors::Role::listItemBackground, keys,
                        text.isEmpty() ? std::function<void(QVBoxLayout*)>()
                                       : [text](QVBoxLayout* box) {
                                             box->addWidget(ReferenceCards::ruleText(text, nullptr));
                                         },
                        nullptr, false);
                    // When an enhancement has points text, a badge is inserted right after the
                    // first item of its tile's header row.
                    if (const std::optional<QString> points = ReferenceViews::pointsText(enhancement)) {
                        ExpansionTile* tile = ReferenceCards::tileOf(card);
                        auto* row = qobject_cast<QHBoxLayout*>(tile->header()->layout());
                        row->insertWidget(1, ReferenceCards::badge(*points, tile->header()));
                    }
                    body->addWidget(card);
                }
            },
            nullptr));
    }
    if (!m_stratagems.isEmpty())
        column->addWidget(new StratagemsWidget(m_stratagems, &ReferenceDetachmentDetailScreen::_cleanText));
    // The trailing stretch keeps the sections packed at the top of the scroll column.
    column->addStretch(1);
}
