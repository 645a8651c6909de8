#pragma once

#include "controller_services.h"
#include "list_sync_fakes.h"
#include "models/army_list.h"
#include "test_support.h"

#include <QDateTime>

#include <memory>

class AppController;

// A controller over a fresh data folder, for the roster library, folder and
// roster operation tests. The controller is built but not registered, so no
// start-up chain runs; `attachSync` gives it a recording synchronisation
// service (also registered, as a signed-in user's would be).
class RosterLibraryFixture {
public:
    RosterLibraryFixture();
    ~RosterLibraryFixture();

    TempDataDir data;
    ControllerServices services;
    std::shared_ptr<AppController> controller;
    std::shared_ptr<RecordingListSyncService> sync;

    RecordingListSyncService& attachSync();

    // "<data>/army_lists", made when missing.
    QString rosterDir() const;
    QString rosterPath(const QString& id) const;
    // Writes the roster's file as the writer makes it (file name "<id>.xml"
    // unless given).
    void writeRoster(const ArmyList& armyList, const QString& fileName = {}) const;
    void writeRosterFile(const QString& fileName, const QByteArray& content) const;
    // The roster in a file, fully read.
    ArmyList readRoster(const QString& id) const;
    // The listed ids, in order.
    QStringList listedIds() const;
    // The 40k game data at `source` linked as "wh40k-10e_main", with its game
    // system and the Space Marines catalogue loaded into the controller
    // (quietly); false when the data cannot be linked.
    bool loadRealSpaceMarines(const QString& source);
};

// A roster with one force of one unit (selection id "<id>-u1", 40 points,
// with a child "<id>-u1-c" of five models at 10 points: 90 points in all)
// and, when asked, named notes, a counter and a cost limit.
ArmyList sampleRoster(const QString& id, const QString& name,
                      const QString& gameSystemName = QStringLiteral("wh40k-10e_main"),
                      bool withExtras = false);

// Roster text of sampleRoster(id, name) in one of these shapes:
//  - "plain": as the roster writer writes it;
//  - "self-closing": a `roster` element without content (`<roster .../>`);
//  - "comment": "</roster>" inside a comment before the real element;
//  - "cdata": "</roster>" inside a CDATA section before the real end;
//  - "other root": the same content under a root element `list`;
//  - "malformed": cut before its end.
// The first four are rosters the listing lists; the last two are not.
QByteArray rosterShape(const QString& shape, const QString& id, const QString& name);

// A UTC time of the day 2025-03-07, hours and minutes.
QDateTime utcTime(int hour, int minute);
TimePoint toTimePoint(const QDateTime& time);

// Runs a task to its end (spinning the event loop); fails the process when it
// does not finish within 10 s.
template <typename T> std::shared_ptr<TaskOutcome<T>> finish(QCoro::Task<T> task) {
    auto outcome = startTask(std::move(task));
    if (!waitUntilDone(outcome))
        qFatal("a task did not finish");
    return outcome;
}
