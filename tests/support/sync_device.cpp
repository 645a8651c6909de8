/*
 * Stands in for the devices of sync tests. FileSyncHost plays the app's host side: it keeps
 * folders in memory, writes them to the folder file and counts saves, loads and timestamp flags.
 * SyncDevice builds one device from a scripted keyring, secure storage, a signed-in REST client,
 * that host and a ListSyncEngine. Engine and host are linked through host->engine, which start
 * sets and close clears before the engine is dropped. drive and settle alternate short bursts of
 * real event processing with virtual clock steps until a condition holds or a limit passes.
 */
#include "sync_device.h"

#include "models/army_list.h"
#include "parsers/army_list_parser.h"
#include "platform/file_writer.h"
#include "utils/roster_files.h"
#include "utils/time_utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

// ---- FileSyncHost ------------------------------------------------------------

FileSyncHost::FileSyncHost(QString dataDirectory) : m_dataDirectory(std::move(dataDirectory)) {
    // The host starts with the all-lists folder and makes sure the roster directory exists before
    // any roster is written.
    m_folders.append(std::make_shared<Folder>(QString(Folder::kAllId), QString(Folder::kAllName)));
    QDir().mkpath(RosterFiles::directory(m_dataDirectory));
}

void FileSyncHost::writeFolderFile() {
    // Counts every folder-file write, including those from replaceAllListsFolder.
    ++folderSaves;
    FileWriter::instance().writeWhole(m_dataDirectory + QLatin1Char('/') + FolderFile::kFileName,
                                      FolderFile::encode(m_folders));
}

QCoro::Task<> FileSyncHost::replaceAllListsFolder(std::shared_ptr<Folder> all) {
    bool replaced = false;
    // Every all-lists folder is swapped for the given one; with none present it is appended. The
    // file is written in both cases.
    for (auto& folder : m_folders) {
        if (folder->isAll()) {
            folder = all;
            replaced = true;
        }
    }
    if (!replaced)
        m_folders.append(all);
    writeFolderFile();
    co_return;
}

QCoro::Task<> FileSyncHost::saveFolders(FolderList folders, bool updateTimestamp) {
    // Records each call's flag in call order, so tests can see which saves asked for a timestamp
    // update.
    folderTimeUpdates << updateTimestamp;
    m_folders = folders;
    writeFolderFile();
    co_return;
}

QCoro::Task<> FileSyncHost::loadArmyLists() {
    ++listLoads;
    // As the roster listing does: the file of a roster that carries a
    // deletion marker goes, unless the engine keeps it for now.
    if (engine) {
        const QString directory = RosterFiles::directory(m_dataDirectory);
        // With no engine nothing is removed; the load is only counted.
        const QSet<QString> marked = engine->deletedLists();
        for (const QString& id : marked) {
            const QString path = RosterFiles::filePath(directory, id);
            if (QFile::exists(path) && !engine->keepsMarkedRosterFile(id))
                QFile::remove(path);
        }
    }
    co_return;
}

QCoro::Task<QString> FileSyncHost::saveAsNewRoster(QString rosterXml, QString name) {
    ArmyList roster = ArmyListParser::parseArmyList(rosterXml);
    const QString directory = RosterFiles::directory(m_dataDirectory);
    // The parsed roster gets a fresh unused id and the given name before it is written, so the
    // saved file never carries the id from the incoming XML.
    roster.id = generateUnusedArmyListId(directory);
    roster.name = name;
    FileWriter::instance().writeWhole(RosterFiles::filePath(directory, roster.id),
                                      ArmyListParser::generateXmlUtf8(roster));
    // With an engine, the roster is marked modified as new, with no time given.
    if (engine)
        co_await engine->markListModified(roster.id, std::nullopt, true);
    co_return roster.id;
}

// ---- SyncDevice --------------------------------------------------------------

SyncDevice::SyncDevice(CloudTestBed& testBed, const QString& userId) : bed(testBed) {
    // Null when the installed clock is not a VirtualClock; drive then counts each real burst as 15
    // ms.
    clock = dynamic_cast<VirtualClock*>(&Clock::instance());
    backend = std::make_shared<ScriptedSecureStoreBackend>();
    store = std::make_shared<SecureStorageService>(backend);
    auto binding = store->init();
    // The device is built synchronously, so a store init that would have to wait stops the test
    // here.
    if (!binding.isReady())
        qFatal("SyncDevice: the store's self-test must not wait");
    client = std::make_shared<FirebaseRestService>(store);
    const auto* account = bed.signIn.account(userId);
    if (!account)
        qFatal("SyncDevice: add the user to the bed first");
    // Sign-in goes through run before start, so the engine is created with an already signed-in
    // client.
    run(client->signInWithEmailAndPassword(account->email, account->password));
    host = std::make_shared<FileSyncHost>(data.path());
    start();
}

SyncDevice::~SyncDevice() {
    // A pass still running keeps the engine alive, and the engine points at
    // this device's connectivity and process state: let the pass end before
    // they go.
    std::weak_ptr<ListSyncEngine> running = engine;
    // The weak pointer outlives close's reset. If a pass still holds the engine, drive pumps
    // events until it lets go, and a warning follows if the limit passes first.
    close();
    if (!running.expired() && !drive([&running] { return running.expired(); }))
        qWarning("SyncDevice: a pass still holds the closed engine");
}

void SyncDevice::start() {
    ListSyncEngine::Dependencies dependencies;
    dependencies.cloud = client;
    dependencies.store = store;
    dependencies.connectivity = &connectivity;
    dependencies.host = host;
    dependencies.process = &process;
    engine = std::make_shared<ListSyncEngine>(dependencies);
    // The host reaches the engine through this raw pointer, which close clears. While it is null,
    // loadArmyLists and saveAsNewRoster skip all engine work.
    host->engine = engine.get();
    run(engine->init());
}

void SyncDevice::close() {
    if (!engine)
        return;
    // onClose runs while the host still points at the engine, before the link is cut and the
    // device's reference dropped.
    engine->onClose();
    host->engine = nullptr;
    engine.reset();
}

void SyncDevice::restart() {
    close();
    // Only the all-lists folders held in memory carry over. The rest is read back from the folder
    // file on disk, so the restarted device sees what was last written. If the file cannot be
    // opened, just the all-lists folders remain.
    FolderList folders;
    for (const auto& folder : std::as_const(host->m_folders))
        if (folder && folder->isAll())
            folders.append(folder);
    QFile file(data.path() + QLatin1Char('/') + FolderFile::kFileName);
    if (file.open(QIODevice::ReadOnly))
        folders += FolderFile::decode(file.readAll());
    host->m_folders = folders;
    start();
}

QString SyncDevice::rosterPath(const QString& id) const {
    return RosterFiles::filePath(RosterFiles::directory(data.path()), id);
}

QString SyncDevice::rosterText(const QString& id) const {
    QFile file(rosterPath(id));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

bool SyncDevice::hasRoster(const QString& id) const {
    return QFile::exists(rosterPath(id));
}

QByteArray SyncDevice::rosterXml(const QString& id, const QString& name, const QString& gameSystemId) {
    ArmyList roster(id, name, gameSystemId);
    return ArmyListParser::generateXmlUtf8(roster);
}

void SyncDevice::saveRoster(const QString& id, const QString& name) {
    FileWriter::instance().writeWhole(rosterPath(id), rosterXml(id, name));
    // A roster the engine has no modification time for counts as new.
    const bool isNew = !engine->lastModifiedTime(id).has_value();
    // The mark runs detached, so saveRoster returns before the engine has processed it.
    startDetached(engine->markListModified(id, Clock::instance().now(), isNew), QStringLiteral("save"));
}

// Each round processes events for about 15 ms of real time, settling the virtual clock and
// checking done after each batch, then advances the clock by step unless limit is reached. With
// limit 1000 ms and step 100 ms, ten advances happen and an eleventh burst is checked before false
// is returned.
bool SyncDevice::drive(const std::function<bool()>& done, Milliseconds limit, Milliseconds step) {
    Milliseconds moved{0};
    while (true) {
        QElapsedTimer real;
        real.start();
        // Give sockets and posted work a moment of real time.
        while (real.elapsed() < 15) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (clock)
                clock->settle();
            if (done())
                return true;
        }
        if (moved >= limit)
            return false;
        if (clock) {
            clock->advance(step);
            moved += step;
        } else {
            moved += Milliseconds(15);
        }
    }
}

bool SyncDevice::settle(Milliseconds limit) {
    ListSyncEngine* current = engine.get();
    // With no engine the condition holds at once. Otherwise it waits until the engine is neither
    // syncing nor busy, has no pending debounce and the process lock is free.
    return drive(
        [current, this] {
            return !current || (!current->isSyncing() && !current->isBusy() &&
                                current->pendingDebounceCount() == 0 && !process.lock.isLocked());
        },
        limit);
}

QString SyncDevice::rosterName(const QString& id) const {
    return ArmyListParser::parseArmyList(rosterText(id)).name;
}

SyncWorld::SyncWorld() {
    // A user is added at construction, because a SyncDevice needs its account in the bed.
    bed.addUser();
}

SyncWorld::~SyncWorld() {
    // Recorded log lines go to stderr at teardown, and only when SYNC_TEST_LOG is set.
    if (qEnvironmentVariableIsSet("SYNC_TEST_LOG"))
        for (const QString& line : std::as_const(log.lines))
            std::fprintf(stderr, "%s\n", qPrintable(line));
}

