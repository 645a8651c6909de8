#pragma once

#include "models/army_list.h"
#include "platform/clock.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class AppController;
class ListSyncService;
class RouteStack;

// The three steps of the roster editor's loading chain. The default one calls
// the controller; tests install another to hold a step on the clock or to make
// it fail.
class RosterEditorLoader {
public:
    virtual ~RosterEditorLoader() = default;
    // Step A: the roster's game system becomes the current game system.
    virtual QCoro::Task<> loadGameSystem(QString gameSystemName) = 0;
    // Step B: the roster's catalogue and its libraries, then the index rebuild.
    virtual QCoro::Task<> loadCatalogueAndLibraries(QString gameSystemName, QString catalogueName) = 0;
    // Step C's read: the roster file, fully parsed.
    virtual QCoro::Task<std::shared_ptr<ArmyList>> loadFullArmyList(QString id) = 0;

    // The loader new editors use: the controller's unless a factory is
    // installed (nullptr restores the controller's).
    using Factory = std::function<std::shared_ptr<RosterEditorLoader>(AppController&)>;
    static void setFactory(Factory factory);
    static std::shared_ptr<RosterEditorLoader> create(AppController& controller);
};

// The loader over the controller's own operations.
class ControllerRosterEditorLoader : public RosterEditorLoader {
public:
    explicit ControllerRosterEditorLoader(AppController& controller) : m_controller(&controller) {}
    QCoro::Task<> loadGameSystem(QString gameSystemName) override;
    QCoro::Task<> loadCatalogueAndLibraries(QString gameSystemName, QString catalogueName) override;
    QCoro::Task<std::shared_ptr<ArmyList>> loadFullArmyList(QString id) override;

private:
    AppController* m_controller;
};

// One visit of the roster editor ("/edit-roster") without widgets: opening,
// the loading chain, the synchronisation hooks, leaving and closing. The
// editor page owns one and draws its flags.
//
// Mended against stale results: every opening takes a generation token. It
// goes stale when the editor closes, when another opening starts, or when the
// roster is changed by the user (a save that is not a reload) before step C.
// A stale chain changes nothing and opens no dialog; it only logs
// "Loading sequence result discarded".
class RosterEditorSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool syncIndicator READ syncIndicator NOTIFY syncIndicatorChanged)
    Q_PROPERTY(bool isBodyReady READ isBodyReady NOTIFY bodyReadyChanged)

public:
    static constexpr Milliseconds kLoadingLimit{15000};
    static constexpr Milliseconds kSyncIndicatorDuration{1000};

    // `roster` is the roster the route resolved (the placeholder "Error" when
    // none); `argumentWasArmyList` tells whether the route argument itself was
    // a roster. `routeId` is the editor's route on `stack`.
    RosterEditorSession(AppController& controller, std::shared_ptr<ArmyList> roster, bool argumentWasArmyList,
                        quint64 routeId, RouteStack& stack, QObject* parent = nullptr);
    ~RosterEditorSession() override;

    // The opening steps; the loading chain starts on a later turn of the
    // event loop (after the page has drawn its progress indicator) without
    // being waited for.
    void open();
    // The editor's state is disposed: unmark, stop listening. Idempotent;
    // also runs when the route is closed and when the session is destroyed.
    void close();

    // Leaving through the back arrow or a pop while loaded: starts the leave
    // save (only when the roster differs from its file) and replaces the
    // whole navigation stack with "/". Once per visit.
    void leave();
    // The route's veto: true while loading (the pop closes the editor without
    // a save); otherwise it leaves as above and refuses the pop.
    bool mayLeave();

    // Reads the roster file again and recalculates it as a reload (hidden
    // selections reassessed, no reset), then asks for a rebuild when the
    // editor is still open. Used after a pass brought the cloud copy.
    QCoro::Task<> reloadFromDisk(QString id);
    // The editor's single-roster pass: its result logged, and the cloud-copy
    // reload when it downloaded. Nothing when no service is registered.
    QCoro::Task<> runSingleListPass();

    const std::shared_ptr<ArmyList>& roster() const { return m_roster; }
    bool isOpen() const { return m_open; }
    bool isLoading() const { return m_loading; }
    bool syncIndicator() const { return m_syncIndicator; }
    // The editor works on the roster read from its file (step C finished).
    bool isRosterLoaded() const { return m_rosterLoaded; }
    // The body may draw the roster: the roster's own catalogue and a game
    // system are loaded (false after a catalogue mismatch).
    bool isBodyReady() const;
    // Whether opening listened to a synchronisation service.
    bool hasSyncListener() const { return bool(m_syncListener); }

    // "The passed argument is not of type ArmyList." and the other texts.
    static const QString kNotArmyListWarning;
    static const QString kMissingIdError;
    static const QString kDiscardedLine;
    static const QString kTimedOutLine;

signals:
    void isLoadingChanged(bool loading);
    void syncIndicatorChanged(bool on);
    void bodyReadyChanged();
    // The roster was replaced by a reload; the body should be drawn again.
    void rebuildRequested();

private:
    static QCoro::Task<> runChain(QPointer<RosterEditorSession> self, quint64 token);
    static QCoro::Task<> runSteps(QPointer<RosterEditorSession> self, quint64 token,
                                  std::shared_ptr<RosterEditorLoader> loader);
    static QCoro::Task<> saveIfChanged(AppController* controller, std::shared_ptr<ArmyList> roster);
    static QCoro::Task<> reloadSteps(QPointer<RosterEditorSession> self, QString id);
    static QCoro::Task<> passSteps(QPointer<RosterEditorSession> self, QString id);

    bool isStale(quint64 token) const;
    void setLoading(bool loading);
    void setSyncIndicator(bool on);
    void setupSyncListener();
    void onSyncCompleted(bool completed);

    AppController* m_controller;
    std::shared_ptr<ArmyList> m_roster;
    bool m_argumentWasArmyList;
    quint64 m_routeId;
    QPointer<RouteStack> m_stack;
    std::shared_ptr<RosterEditorLoader> m_loader;
    quint64 m_token = 0;
    bool m_opened = false;
    bool m_open = false;
    bool m_loading = true;
    bool m_syncIndicator = false;
    bool m_rosterLoaded = false;
    bool m_catalogueMismatch = false;
    bool m_editedBeforeLoad = false;
    bool m_leaving = false;
    QMetaObject::Connection m_syncListener;
    QMetaObject::Connection m_editListener;
};
