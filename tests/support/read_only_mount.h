#pragma once

#include <QString>

#include <optional>

// A real read-only file system for a test, where this system allows one: the
// test function runs again in a child process whose own mount namespace holds
// the folder as a read-only bind mount ("unshare --mount"); nothing changes
// outside that process. The super-user makes the mount namespace directly;
// an ordinary user makes it inside a user namespace of its own, where it is
// the super-user ("unshare --map-root-user"). Where neither works (no
// unshare, user namespaces not allowed for this user) the test skips.
namespace ReadOnlyMount {

struct Run {
    int exitCode = -1;
    QString output;
};

// Runs this test executable's function `function` ("<function>" or
// "<function>:<data tag>") again with `folder` mounted read-only (VANTREL_READ_ONLY_FOLDER names it there);
// nothing when this system lets no process make such a mount.
std::optional<Run> runFunction(const QString& folder, const QString& function);

// Inside such a run: the read-only folder; else empty.
QString folderOfThisRun();

// Inside such a run: makes the folder writable again for the rest of the
// run (the same process goes on, with what it holds in memory); false when
// it cannot.
bool makeWritableAgain();

// Inside such a run: gives `subfolder` (a folder inside the read-only one,
// relative to it) a writable mount of its own, so that only the rest stays
// read-only; false when it cannot.
bool makeSubfolderWritable(const QString& subfolder);

} // namespace ReadOnlyMount
