#pragma once

#include "platform/clock.h"
#include "view_models/roster_editor_session.h"

#include <QStringList>

#include <memory>
#include <optional>

// A loader of the roster editor's chain that runs the controller's steps
// after scripted waits on the clock, or fails a step with a scripted text.
// Records the steps started ("A <game system>", "B <catalogue>", "C <id>").
class HeldRosterEditorLoader final : public RosterEditorLoader {
public:
    explicit HeldRosterEditorLoader(AppController& controller) : m_inner(controller) {}

    QCoro::Task<> loadGameSystem(QString gameSystemName) override;
    QCoro::Task<> loadCatalogueAndLibraries(QString gameSystemName, QString catalogueName) override;
    QCoro::Task<std::shared_ptr<ArmyList>> loadFullArmyList(QString id) override;

    struct Step {
        Milliseconds delay{0};
        // The step fails with this text (after its delay) instead of running.
        std::optional<QString> failure;
    };
    Step gameSystem, catalogue, roster;
    QStringList calls;

private:
    ControllerRosterEditorLoader m_inner;
};

// Makes every new editor use one HeldRosterEditorLoader over `controller`
// while it lives.
class InstalledHeldLoader {
public:
    explicit InstalledHeldLoader(AppController& controller);
    ~InstalledHeldLoader();
    InstalledHeldLoader(const InstalledHeldLoader&) = delete;
    InstalledHeldLoader& operator=(const InstalledHeldLoader&) = delete;
    std::shared_ptr<HeldRosterEditorLoader> loader;
};
