#pragma once

// Ends the application's own process with an exit code (after a successful
// update start). Tests install a recording one so the test runner lives on.
class AppTerminator {
public:
    virtual ~AppTerminator() = default;
    virtual void terminate(int exitCode) = 0;

    // The terminator everyone uses; the real one unless a test installed another.
    static AppTerminator& instance();
    // Installs a terminator (nullptr restores the real one). The caller keeps ownership.
    static void setInstance(AppTerminator* terminator);
};

// Writes the queued log records, then leaves the event loop with the code
// (the application then quits as usual, flushing pending saves); without an
// event loop it exits the process.
class ProcessTerminator final : public AppTerminator {
public:
    void terminate(int exitCode) override;
};
