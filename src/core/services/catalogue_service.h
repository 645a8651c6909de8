#pragma once

#include "models/catalogue.h"
#include "models/game_system.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <optional>

// Finds and reads the game-system file and the catalogue files of one
// downloaded game system (`<app data>/BSData/<game-system id>/`), and keeps
// the library catalogues of the catalogue loaded last. Nothing is cached:
// every call lists the directory and reads its files anew. Progress and
// failures of the library walk are written to the console only.
class CatalogueService : public QObject {
    Q_OBJECT
public:
    explicit CatalogueService(QObject* parent = nullptr);

    // The library catalogues of the catalogue loaded last: first-level
    // libraries in link order with their own libraries (one level) after
    // each, the first whose name holds "Space Marines" moved to the front.
    const QList<Shared<Catalogue>>& libraries() const { return m_libraries; }
    // Whether every library the catalogue loaded last links to was read (one
    // that could not be read is left out, or stands as an empty catalogue).
    bool librariesComplete() const { return m_librariesComplete; }

    // The directory's game-system file (extension ".gst" in any case).
    // Fails with "No .gst file found" and with the reader's errors.
    QCoro::Task<Shared<GameSystem>> loadGameSystem(QString gameSystemId);
    // Names (without extension) of the directory's ".cat" files, in listing
    // order; empty when the directory does not exist.
    QCoro::Task<QStringList> loadCatalogues(QString gameSystemId);
    // The catalogue `<catalogueName>.cat`, rebuilding `libraries`. Fails with
    // "No .cat file found" and with the reader's errors; `libraries` is then
    // left as it was.
    QCoro::Task<Shared<Catalogue>> loadCatalogue(QString gameSystemId, QString catalogueName);
    // The names of the libraries the catalogue `<catalogueName>.cat` links to,
    // in file order, from a quick look at its bytes (no catalogue is read and
    // `libraries` stays as it is). Fails with "No .cat file found" and when
    // the file cannot be read.
    QCoro::Task<QStringList> libraryNamesOf(QString gameSystemId, QString catalogueName);
    // The library `<libraryName>.cat`, else the catalogue whose root id is
    // `targetId`, else an empty catalogue. Never fails but for a missing
    // application-data directory.
    QCoro::Task<Shared<Catalogue>> loadLibrary(QString gameSystemId, QString libraryName, QString targetId);
    // The path of the ".cat" file whose root `catalogue` element has that id;
    // nothing when none matches or on any error (which ends the search).
    QCoro::Task<std::optional<QString>> findCatalogueFileByTargetId(QString targetId, QString directoryPath);

    QCoro::Task<Shared<Catalogue>> _loadCatalogue(QString filePath);
    // The directory of a downloaded game system, `<app data>/BSData/<id>`.
    // Fails for an id that is not a plain name.
    static QCoro::Task<QString> directoryOf(QString gameSystemId);
    static std::optional<QString> _findFileWithExtension(const QString& directoryPath);
    static std::optional<QString> _findFileWithNameAndExtension(const QString& directoryPath,
                                                                const QString& fileName);

signals:
    // After every change of `libraries` (cleared, a catalogue added, reordered).
    void librariesChanged();

private:
    struct ReadAhead;
    QCoro::Task<Shared<Catalogue>> loadLibraryFrom(QString gameSystemId, QString libraryName,
                                                   QString targetId, ReadAhead* readAhead);
    void appendLibrary(Shared<Catalogue> library);
    QCoro::Task<> loadLibrariesOf(QString gameSystemId, QString directory, Shared<Catalogue> catalogue,
                                  ReadAhead* readAhead);

    QList<Shared<Catalogue>> m_libraries;
    bool m_librariesComplete = true;
};
