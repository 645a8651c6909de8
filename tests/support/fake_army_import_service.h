#pragma once

#include "fake_cloud_services.h"

#include "utils/roster_archive.h"

#include <optional>

// The army-import web service (see wire_shapes.md): POST
// /makeArmyAndReturnCode?filename=... with an archive holding exactly one
// ".ros" entry, answered in the chosen mode. The entry of the last accepted
// request is kept for the test.
class FakeArmyImportService : public FakeCloudServer {
    Q_OBJECT
public:
    enum class Mode {
        Code,            // 200 {"code": "ABC123"}
        CodeWithNullErr, // 200 {"code": "ABC123", "err": null}
        Err,             // 200 {"code": "ABC123", "err": "Invalid roster"}
        ServerError,     // 500 "oops"
        NotJson,         // 200 "<html>busy</html>"
        Stall,           // the request is read and never answered
    };

    explicit FakeArmyImportService(QObject* parent = nullptr);

    // Points Setting::ArmyImportBase at the fake's origin.
    void useSettings() const;

    // Stall takes effect through the server's stall rule (the body is then not checked).
    void setMode(Mode mode);
    Mode mode() const { return m_mode; }
    std::optional<RosterArchive::Entry> lastEntry;
    // Why the last body was refused (empty when it was accepted).
    QString lastRefusal;

protected:
    Reply serve(const Request& request) override;

private:
    Mode m_mode = Mode::Code;
};
