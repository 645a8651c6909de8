/*
 * Wraps the controller's real loading steps so a test can hold each step for a scripted delay or
 * make it throw. Each step records a lettered call before any wait. InstalledHeldLoader hands this
 * same wrapper to every editor through the loader factory until the installer is destroyed.
 */
#include "roster_editor_fakes.h"

#include "platform/app_exception.h"
#include "platform/async.h"

QCoro::Task<> HeldRosterEditorLoader::loadGameSystem(QString gameSystemName) {
    calls.append(QStringLiteral("A ") + gameSystemName);
    // Copied at the start, so changing the script while this step waits affects only later calls.
    const Step step = gameSystem;
    if (step.delay.count() > 0)
        co_await sleepFor(step.delay);
    if (step.failure)
        throw AppException(*step.failure);
    co_await m_inner.loadGameSystem(gameSystemName);
}

QCoro::Task<> HeldRosterEditorLoader::loadCatalogueAndLibraries(QString gameSystemName, QString catalogueName) {
    calls.append(QStringLiteral("B ") + catalogueName);
    const Step step = catalogue;
    if (step.delay.count() > 0)
        co_await sleepFor(step.delay);
    if (step.failure)
        throw AppException(*step.failure);
    co_await m_inner.loadCatalogueAndLibraries(gameSystemName, catalogueName);
}

QCoro::Task<std::shared_ptr<ArmyList>> HeldRosterEditorLoader::loadFullArmyList(QString id) {
    calls.append(QStringLiteral("C ") + id);
    const Step step = roster;
    if (step.delay.count() > 0)
        co_await sleepFor(step.delay);
    if (step.failure)
        throw AppException(*step.failure);
    co_return co_await m_inner.loadFullArmyList(id);
}

InstalledHeldLoader::InstalledHeldLoader(AppController& controller)
    : loader(std::make_shared<HeldRosterEditorLoader>(controller)) {
    // The factory captures its own shared pointer and ignores the controller it is given, so the
    // loader stays alive while installed.
    std::shared_ptr<HeldRosterEditorLoader> held = loader;
    RosterEditorLoader::setFactory([held](AppController&) { return held; });
}

InstalledHeldLoader::~InstalledHeldLoader() {
    RosterEditorLoader::setFactory(nullptr);
}
