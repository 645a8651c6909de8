#pragma once

#include "models/reference_models.h"
#include "screens/reference_screen_frame.h"

#include <QCoroTask>
#include <QList>

class ExpansionState;

// "/reference-detachment": a detachment's rules, enhancements and
// stratagems, each shown only when there is at least one.
class ReferenceDetachmentDetailScreen : public ReferenceScreen {
    Q_OBJECT
public:
    explicit ReferenceDetachmentDetailScreen(QString detachment, QWidget* parent = nullptr);
    const QString& detachment() const { return m_detachment; }
    const QList<DetachmentRule>& detachmentRules() const { return m_rules; }
    const QList<Enhancement>& enhancements() const { return m_enhancements; }
    const QList<Stratagem>& stratagems() const { return m_stratagems; }
    void reload() override;

    // The display cleaning the screen applies to enhancement names and hands
    // to its stratagem cards.
    static QString _cleanText(const QString& text);

private:
    QCoro::Task<> loadDetachmentData();
    void showDetachment();

    QString m_detachment;
    QList<DetachmentRule> m_rules;
    QList<Enhancement> m_enhancements;
    QList<Stratagem> m_stratagems;
    ExpansionState* m_enhancementKeys;
};
