#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/notifier.h"
#include "platform/virtual_clock.h"
#include "platform/app_exception.h"
#include "platform/async.h"
#include "services/logging_service.h"

#include <QCoroTask>
#include <QStringList>
#include <QTemporaryDir>

#include <exception>
#include <memory>
#include <optional>

// Records console lines instead of printing them; installed for its lifetime.
class RecordingConsole final : public ConsoleSink {
public:
    RecordingConsole() { Console::setSink(this); }
    ~RecordingConsole() override { Console::setSink(nullptr); }
    void write(const QString& line) override { lines.append(line); }
    QStringList lines;
};

// Records snackbars; installed for its lifetime.
class RecordingNotifier final : public Notifier {
public:
    RecordingNotifier() { Notifier::setInstance(this); }
    ~RecordingNotifier() override { Notifier::setInstance(nullptr); }
    void showSnackbar(const Snackbar& snackbar) override {
        snackbars.append(snackbar);
        m_open = true;
    }
    bool closeCurrentSnackbar() override {
        const bool was = m_open;
        m_open = false;
        return was;
    }
    bool isSnackbarOpen() const override { return m_open; }
    QList<Snackbar> snackbars;

private:
    bool m_open = false;
};

// Records every logging call (debug lines included, before redaction) for its
// lifetime. Lines are "<LEVEL> <message>" with the level as the file writes it
// and "FINE" for debug lines; an attached error follows after " | Error: ".
class RecordingLog {
public:
    RecordingLog();
    ~RecordingLog();
    RecordingLog(const RecordingLog&) = delete;
    RecordingLog& operator=(const RecordingLog&) = delete;
    // The messages of one level, in order.
    QStringList messages(LoggingService::Level level) const;
    // True when any message or error text contains `text`.
    bool mentions(const QString& text) const;
    QStringList lines;
};

// A virtual clock installed for its lifetime.
class VirtualTime {
public:
    VirtualTime() { Clock::setInstance(&clock); }
    ~VirtualTime() { Clock::setInstance(nullptr); }
    void advance(Milliseconds ms) { clock.advance(ms); }
    void settle() { clock.settle(); }
    VirtualClock clock;
};

// A fresh application-data directory (VANTREL_DATA_DIR) with the logging
// service reset, for the lifetime of the object.
class TempDataDir {
public:
    TempDataDir();
    ~TempDataDir();
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& relative) const { return m_dir.filePath(relative); }
    // Makes BSData/<systemId> a link to `sourceDir`, so the catalogue service
    // reads that folder as the downloaded game system `systemId`.
    bool linkGameSystem(const QString& sourceDir, const QString& systemId) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious;
};

// The outcome of a task started by startTask.
template <typename T>
struct TaskOutcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    QString errorMessage() const;
};

template <>
struct TaskOutcome<void> {
    bool done = false;
    std::exception_ptr error;
    QString errorMessage() const;
};

namespace test_detail {
template <typename T>
QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> out) {
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            out->value.emplace(co_await std::move(task));
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}
QString describe(std::exception_ptr error);
} // namespace test_detail

template <typename T>
QString TaskOutcome<T>::errorMessage() const {
    return test_detail::describe(error);
}

// Starts a task and returns its outcome, filled when it finishes. Use with a
// VirtualTime to step through waits, or with waitUntilDone for real time.
template <typename T>
std::shared_ptr<TaskOutcome<T>> startTask(QCoro::Task<T> task) {
    auto out = std::make_shared<TaskOutcome<T>>();
    test_detail::drive<T>(std::move(task), out);
    return out;
}

// Spins the event loop until the outcome is done or `timeoutMs` passes.
// The default limit is generous: on a loaded machine (every test running at
// once) reading real game data alone can take several seconds, and the limit
// only matters when the condition never comes.
template <typename Outcome>
bool waitUntilDone(const std::shared_ptr<Outcome>& outcome, int timeoutMs = 30000);

bool spinUntil(const std::function<bool()>& condition, int timeoutMs = 30000);

template <typename Outcome>
bool waitUntilDone(const std::shared_ptr<Outcome>& outcome, int timeoutMs) {
    return spinUntil([outcome] { return outcome->done; }, timeoutMs);
}

// Runs a task to its end in real time (at most `timeoutMs`) and returns its
// value; rethrows what it threw, throws when it does not finish.
template <typename T>
T awaitTask(QCoro::Task<T> task, int timeoutMs = 60000) {
    auto outcome = startTask(std::move(task));
    if (!waitUntilDone(outcome, timeoutMs))
        throw AppException(QStringLiteral("task did not finish"));
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

// The text of the error `f` throws (as errorText gives it); empty when none.
template <typename F>
QString thrownErrorText(F&& f) {
    try {
        f();
    } catch (const std::exception& error) {
        return errorText(error);
    }
    return QString();
}

// Folder of real community game data, or empty when it is absent.
QString sharedDataDir();
// Folder of small hand-made fixtures (tests/fixtures).
QString fixturesDir();

// Reads a whole file as UTF-8 text (empty when missing).
QString readTextFile(const QString& path);
void writeTextFile(const QString& path, const QByteArray& content);
