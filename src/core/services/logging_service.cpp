/*
 * Keeps all logging state in one process-wide State. A call shows the message to an optional
 * observer, drops levels below Info, then redacts, numbers and queues the record. A single writer,
 * scheduled on the event loop, drains the queue into the current file and checks for rotation.
 * initialize starts an asynchronous set-up that finds the logs folder and file. Until set-up
 * attaches, records wait in a bounded queue; a failed set-up or write switches file logging off,
 * discarding the queue. A generation counter lets resetForTests make any set-up still in flight
 * ignore its result. Listing and clearing of the logs folder's ".log" files sit on the same state.
 */
#include "services/logging_service.h"

#include "platform/async.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_operations.h"
#include "utils/storage_utils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimeZone>

#include <algorithm>
#include <deque>
#include <map>

namespace {

// The sequence is assigned at publish in call order. The writer uses it to check the file size
// once every 100 records.
struct Record {
    TimePoint time;
    LoggingService::Level level;
    QString message;
    std::optional<QString> error;
    std::optional<QString> stackTrace;
    quint64 sequence;
};

// Records published before the file is attached wait here (bounded) and are
// written once it is.
constexpr size_t kMaxPendingBeforeAttach = 2000;

// initialised makes a second initialize a no-op. attached lets the writer write, and off makes
// publish drop every record until resetForTests. While neither attached nor off is set, records
// collect in queue.
struct State {
    bool initialised = false;
    bool attaching = false;
    bool attached = false;
    bool off = false;
    QString currentFile;
    std::deque<Record> queue;
    quint64 nextSequence = 0;
    bool flushScheduled = false;
    QStringList secrets;
    int generation = 0; // bumped by resetForTests so stale set-ups are ignored
};

// The function-local static is built on first use, so logging can be called before any other
// set-up.
State& state() {
    static State s;
    return s;
}

std::map<QString, std::function<void()>>& clearHooks() {
    // A std::map keyed by name, so clearLogs runs the hooks in name order.
    static std::map<QString, std::function<void()>> hooks;
    return hooks;
}

} // namespace

// For 1,234,567 µs, millis is 1,234 and microsOfSecond is 234,567, giving "…:01.234567". For -1
// µs, millis is lowered from 0 to -1 so the second is 23:59:59 of the previous day, and the
// fraction becomes 999,999.
QString LoggingService::formatLocalTime(TimePoint time) {
    const auto sinceEpoch = time.time_since_epoch();
    const qint64 micros = std::chrono::duration_cast<Microseconds>(sinceEpoch).count();
    qint64 millis = micros / 1000;
    qint64 microsOfSecond = micros % 1'000'000;
    if (microsOfSecond < 0) {
        microsOfSecond += 1'000'000;
    }
    if (micros < 0 && micros % 1000 != 0)
        millis -= 1;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(millis, Qt::LocalTime);
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('.') +
           QStringLiteral("%1").arg(microsOfSecond, 6, 10, QLatin1Char('0'));
}

namespace {

QString redact(QString text) {
    // Replacement follows the list's longest-first order and is case-sensitive.
    for (const QString& secret : state().secrets)
        text.replace(secret, QStringLiteral("[redacted]"));
    return text;
}

// Writes "<time> [LEVEL] Vantrel: message", then "Error:" and "StackTrace:" lines when present,
// then a final line feed, encoded as UTF-8.
QByteArray formatRecord(const Record& r) {
    QString entry = LoggingService::formatLocalTime(r.time) + QStringLiteral(" [") + LoggingService::levelName(r.level) + QStringLiteral("] ") +
                    QStringLiteral("Vantrel: ") + r.message;
    if (r.error)
        entry += QStringLiteral("\nError: ") + *r.error;
    if (r.stackTrace)
        entry += QStringLiteral("\nStackTrace: ") + *r.stackTrace;
    entry += QLatin1Char('\n');
    return entry.toUtf8();
}

QString logsDirOf(const QString& file) { return QFileInfo(file).absolutePath(); }

// For example, n = 2 gives "<dir>/vantrel_2.log".
QString olderFile(const QString& dir, int n) { return dir + QStringLiteral("/vantrel_%1.log").arg(n); }

// Rotation: drop the oldest, shift the others, move the current file to
// vantrel_1.log and start an empty vantrel.log.
void rotate(const QString& current) {
    // With kOlderFiles = 3, the steps run: delete _3, rename _2 to _3, rename _1 to _2, rename
    // current to _1, then create an empty current file. If the oldest file exists but cannot be
    // deleted, nothing is renamed and the current file keeps growing.
    const QString dir = logsDirOf(current);
    const QString oldest = olderFile(dir, LoggingService::kOlderFiles);
    if (QFile::exists(oldest) && !QFile::remove(oldest))
        return;
    for (int n = LoggingService::kOlderFiles - 1; n >= 1; --n) {
        const QString from = olderFile(dir, n);
        if (QFile::exists(from))
            QFile::rename(from, olderFile(dir, n + 1));
    }
    QFile::rename(current, olderFile(dir, 1));
    QFile fresh(current);
    if (fresh.open(QIODevice::WriteOnly | QIODevice::Append))
        fresh.close();
}

void checkSizeAndRotate(const QString& current) {
    const QFileInfo info(current);
    // Only a size strictly above kMaxFileSize (5,242,880 bytes) rotates; a missing file does
    // nothing.
    if (info.exists() && info.size() > LoggingService::kMaxFileSize)
        rotate(current);
}

// Any records still queued are discarded, and off makes publish drop all later ones.
void switchOff() {
    State& s = state();
    s.attached = false;
    s.off = true;
    s.currentFile.clear();
    s.queue.clear();
}

void writeQueued() {
    State& s = state();
    // The flag is cleared before draining, so a record published meanwhile schedules another pass.
    s.flushScheduled = false;
    if (!s.attached || s.queue.empty())
        return;
    QFile file(s.currentFile);
    auto openFile = [&file, &s]() -> bool {
        file.setFileName(s.currentFile);
        // A logs folder that cannot be made again ends file logging, as a
        // file that cannot be opened does.
        if (FileOperations::makeFolder(logsDirOf(s.currentFile)))
            return false;
        return file.open(QIODevice::WriteOnly | QIODevice::Append);
    };
    if (!openFile()) {
        switchOff();
        return;
    }
    while (!s.queue.empty()) {
        Record record = std::move(s.queue.front());
        s.queue.pop_front();
        const QByteArray bytes = formatRecord(record);
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            file.close();
            switchOff();
            return;
        }
        // Every record whose sequence is a multiple of 100 closes the file, rotates if it is too
        // large and reopens the current path. Later records in the same drain then go into the new
        // file, without reordering.
        if (record.sequence % 100 == 0) {
            file.close();
            checkSizeAndRotate(s.currentFile);
            if (!openFile()) {
                switchOff();
                return;
            }
        }
    }
    file.close();
}

// At most one queued writer call is pending at a time. Without a QCoreApplication the queue is
// drained at once on the caller's thread.
void scheduleWrite() {
    State& s = state();
    if (s.flushScheduled)
        return;
    if (auto* app = QCoreApplication::instance()) {
        s.flushScheduled = true;
        QMetaObject::invokeMethod(app, [] { writeQueued(); }, Qt::QueuedConnection);
    } else {
        writeQueued();
    }
}

LoggingService::Observer& observer() {
    static LoggingService::Observer o;
    return o;
}

// The observer sees the raw message before the level filter and redaction. A Fine record (500 <
// Info's 800) stops there.
void publish(LoggingService::Level level, const QString& message, std::optional<QString> error,
             std::optional<QString> stackTrace) {
    if (observer())
        observer()(level, message, error.value_or(QString()));
    if (level < LoggingService::Level::Info)
        return; // below the root level: no record, no sequence number
    State& s = state();
    // The sequence number is taken even when the record is then dropped because logging is off or
    // the queue is full.
    Record r{Clock::instance().now(), level, redact(message),
             error ? std::optional<QString>(redact(*error)) : std::nullopt, std::move(stackTrace), s.nextSequence++};
    if (s.off)
        return;
    // Before attach at most 2,000 records wait, later ones are dropped, and no write is scheduled
    // until set-up attaches.
    if (!s.attached) {
        if (s.queue.size() < kMaxPendingBeforeAttach)
            s.queue.push_back(std::move(r));
        return;
    }
    s.queue.push_back(std::move(r));
    scheduleWrite();
}

// The generation is compared after the folder lookup and before attaching, so a reset during
// set-up leaves the new state alone. A missing file gets up to three create attempts, waiting 100
// ms and then 200 ms between them. Failing that, or any other set-up error, writes to the console
// and turns file logging off.
QCoro::Task<> setUpFileLogging(int generation) {
    State& s = state();
    QString path;
    try {
        const QString logsDir = co_await getAppDataDirectory() + QStringLiteral("/logs");
        if (generation != s.generation)
            co_return;
        if (const std::optional<QString> reason = FileOperations::makeFolder(logsDir))
            throw AppException(QStringLiteral("Cannot create directory ") + logsDir + QStringLiteral(": ") +
                               *reason);
        path = logsDir + QStringLiteral("/vantrel.log");
        if (!QFile::exists(path)) {
            QString lastError;
            bool created = false;
            for (int attempt = 1; attempt <= 3 && !created; ++attempt) {
                QFile file(path);
                if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
                    created = true;
                } else {
                    lastError = file.errorString();
                    if (attempt < 3)
                        co_await sleepFor(Milliseconds(attempt == 1 ? 100 : 200));
                }
            }
            if (!created) {
                Console::write(QStringLiteral("Failed to create log file after 3 attempts: ") + lastError);
                s.queue.clear();
                s.off = true;
                co_return;
            }
        }
        try {
            // A failed rotation check only writes to the console; the file is still attached.
            checkSizeAndRotate(path);
        } catch (const std::exception& e) {
            Console::write(QStringLiteral("Error checking log file size: ") + errorText(e));
        }
    } catch (const std::exception& e) {
        if (generation != s.generation)
            co_return;
        Console::write(QStringLiteral("Failed to initialize file logging: ") + errorText(e));
        s.queue.clear();
        s.off = true;
        co_return;
    }
    if (generation != s.generation)
        co_return;
    // On attach, scheduleWrite drains the records queued before it first, so "File logging
    // initialized" follows them in the file.
    s.currentFile = path;
    s.attached = true;
    s.attaching = false;
    LoggingService::info(QStringLiteral("File logging initialized at: ") + path);
    scheduleWrite();
}

} // namespace

// Calling this again has no effect. The set-up is posted to the event loop when one exists, so it
// starts once the loop runs. It is tied to the current generation. The "Logging initialized"
// record waits in the pending queue until attach.
void LoggingService::initialize() {
    State& s = state();
    if (s.initialised)
        return;
    s.attaching = true;
    // The file is attached in the background: the call returns at once.
    const int generation = s.generation;
    auto start = [generation] {
        startDetached(setUpFileLogging(generation), QStringLiteral("Failed to initialize file logging"));
    };
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, start, Qt::QueuedConnection);
    else
        start();
    s.initialised = true;
    info(QStringLiteral("Logging initialized with debug=false, release=true"));
}

void LoggingService::debug(const QString& message) {
    // Below the root level INFO: only an observer sees it; nothing is written.
    publish(Level::Fine, message, std::nullopt, std::nullopt);
}

void LoggingService::info(const QString& message) { publish(Level::Info, message, std::nullopt, std::nullopt); }

void LoggingService::warning(const QString& message) { publish(Level::Warning, message, std::nullopt, std::nullopt); }

void LoggingService::error(const QString& message, std::optional<LogError> error, std::optional<QString> stackTrace) {
    publish(Level::Severe, message, error ? std::optional<QString>(error->text()) : std::nullopt,
            std::move(stackTrace));
}

void LoggingService::addSecret(const QString& secret) {
    // Very short values would blank out ordinary words; real secrets are long.
    if (secret.size() < 6 || state().secrets.contains(secret))
        return;
    state().secrets.append(secret);
    // Longest first, so a secret that contains another is replaced whole.
    std::sort(state().secrets.begin(), state().secrets.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
}

QString LoggingService::redactSecrets(const QString& text) {
    return redact(text);
}

QString LoggingService::levelName(Level level) {
    switch (level) {
    case Level::Fine:
        return QStringLiteral("FINE");
    case Level::Info:
        return QStringLiteral("INFO");
    case Level::Warning:
        return QStringLiteral("WARNING");
    case Level::Severe:
        return QStringLiteral("SEVERE");
    }
    // Reached only for a value outside the four listed levels.
    return QStringLiteral("INFO");
}

void LoggingService::setClearHook(const QString& name, std::function<void()> hook) {
    // An empty function removes the hook registered under that name.
    if (hook)
        clearHooks()[name] = std::move(hook);
    else
        clearHooks().erase(name);
}

void LoggingService::setObserver(Observer o) { observer() = std::move(o); }

// Drains synchronously, and does nothing while unattached or off. A writer call already posted
// then finds an empty queue.
void LoggingService::flush() { writeQueued(); }

QString LoggingService::currentLogFile() { return state().currentFile; }

bool LoggingService::isFileLoggingAttached() { return state().attached; }

// The generation survives the reset with one added, so a set-up still running sees the mismatch
// and returns. The observer and clear hooks live outside State and are kept.
void LoggingService::resetForTests() {
    State& s = state();
    const int generation = s.generation + 1;
    s = State();
    s.generation = generation;
}

namespace {

// The log files (".log" files) of the logs folder, newest first; none when
// the folder is not there. Throws, with the system's reason, when the folder
// cannot be listed.
QCoro::Task<QStringList> listLogFiles() {
    // A missing folder lists nothing, while an unreadable one throws. Only names ending in ".log"
    // (case-sensitive) are kept. The stable sort orders them newest first and keeps the listing
    // order for equal times.
    const QString logsDir = co_await getAppDataDirectory() + QStringLiteral("/logs");
    QDir dir(logsDir);
    if (!dir.exists())
        co_return QStringList();
    if (const std::optional<QString> reason = FileOperations::folderReadBlocker(logsDir))
        throw FileSystemError(QStringLiteral("Cannot list directory: ") + *reason, logsDir);
    QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const QFileInfo& f) { return !f.filePath().endsWith(QLatin1String(".log")); }),
                  entries.end());
    std::stable_sort(entries.begin(), entries.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() > b.lastModified();
    });
    QStringList result;
    for (const QFileInfo& f : entries)
        result.append(f.absoluteFilePath());
    co_return result;
}

} // namespace

// A listing failure is logged at SEVERE and turned into an empty list; it is not thrown.
QCoro::Task<QStringList> LoggingService::exportLogFiles() {
    try {
        co_return co_await listLogFiles();
    } catch (const std::exception& e) {
        error(QStringLiteral("Error exporting log files: ") + errorText(e));
    }
    co_return QStringList();
}

// Files are listed before the flush, and flushing appends queued records to a listed file just
// before it is deleted. The first file that cannot be deleted stops the loop: earlier files are
// already gone and no hook runs. The closing INFO record is written later into a freshly created
// file.
QCoro::Task<> LoggingService::clearLogs() {
    try {
        // A folder that cannot be listed fails the clearing: its files stay.
        const QStringList files = co_await listLogFiles();
        flush();
        for (const QString& path : files) {
            if (const std::optional<QString> reason = FileOperations::removeFile(path))
                throw AppException(QStringLiteral("Cannot delete ") + path + QStringLiteral(": ") + *reason);
        }
        for (const auto& [name, hook] : clearHooks())
            hook();
        info(QStringLiteral("All log files cleared"));
    } catch (const std::exception& e) {
        error(QStringLiteral("Error clearing log files: ") + errorText(e));
        throw;
    }
}
