#pragma once

#include "screens/reference_screen_frame.h"

#include <QCoroTask>
#include <QStringList>

// "/reference": every faction that has detachments; a row opens
// "/reference-faction" with its name.
class ReferenceFactionListScreen : public ReferenceScreen {
    Q_OBJECT
public:
    explicit ReferenceFactionListScreen(QWidget* parent = nullptr);
    const QStringList& factions() const { return m_factions; }
    void reload() override;

private:
    QCoro::Task<> loadFactions();
    void showFactions();

    QStringList m_factions;
};
