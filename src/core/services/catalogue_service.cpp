#include "services/catalogue_service.h"

#include "parsers/catalogue_link_scan.h"
#include "parsers/catalogue_parser.h"
#include "parsers/game_system_parser.h"
#include "parsers/xml_support.h"
#include "platform/app_exception.h"
#include "platform/console.h"
#include "utils/parallel_reads.h"
#include "utils/storage_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <exception>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A game-system id names a directory; it never chooses a path on its own.
void checkGameSystemId(const QString& id) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]+$"));
    if (!plain.match(id).hasMatch() || id == QLatin1String(".") || id == QLatin1String(".."))
        throw AppException(QStringLiteral("Invalid game system id: ") + id);
}

QCoro::Task<QString> gameSystemDirectory(QString gameSystemId) {
    checkGameSystemId(gameSystemId);
    const QString appData = co_await getAppDataDirectory();
    co_return QDir(appData).filePath(QStringLiteral("BSData/") + gameSystemId);
}

// Plain files of a directory in the order the system lists them.
QFileInfoList listFiles(const QString& directoryPath) {
    return QDir(directoryPath).entryInfoList(QDir::Files | QDir::Hidden, QDir::Unsorted);
}

QByteArray readWholeFile(const QString& path) {
    const QFileInfo info(path);
    XmlSupport::checkDocumentSize(info.size(), QStringLiteral("The file ") + path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("Cannot read file: ") + file.errorString(), path);
    return file.readAll();
}

// `<name>.cat` inside the directory, when the name cannot lead elsewhere.
std::optional<QString> libraryPath(const QString& directoryPath, const QString& libraryName) {
    if (libraryName.contains(QLatin1Char('/')) || libraryName.contains(QLatin1Char('\\')) ||
        libraryName.contains(QChar(0)))
        return std::nullopt;
    const QString directory = QDir::cleanPath(directoryPath);
    const QString path = QDir::cleanPath(directory + QLatin1Char('/') + libraryName + QStringLiteral(".cat"));
    if (!path.startsWith(directory + QLatin1Char('/')))
        return std::nullopt;
    return path;
}

// The paths of the libraries `links` name, in link order, as the walk takes
// them: a link back to the catalogue being loaded (by its id) left out, and
// a name that would lead out of the directory too. `links` are the records'
// catalogue links or the ones a scan of the bytes found.
template <typename Links>
QStringList libraryPathsOf(const Links& links, const QString& catalogueId, const QString& directory) {
    QStringList paths;
    for (const auto& link : links) {
        if (!link.targetId.isEmpty() && link.targetId == catalogueId)
            continue;
        if (const std::optional<QString> path = libraryPath(directory, link.name))
            paths.append(*path);
    }
    return paths;
}

// A catalogue file read into records: fails with "File not found" when the
// path is no file, and with the reading errors.
Shared<Catalogue> readCatalogueFile(const QString& filePath) {
    if (!QFileInfo(filePath).isFile())
        throw FileSystemError(QStringLiteral("File not found"), filePath);
    return CatalogueParser::parseCatalogueUtf8(readWholeFile(filePath));
}

} // namespace

// Catalogue files read ahead on worker threads, by path: one result (the
// records, or the failure, thrown again where the walk takes the file) for
// every time the walk is expected to take the file, so that a file the walk
// takes twice still gives two records, as two reads would.
struct CatalogueService::ReadAhead {
    struct Outcome {
        Shared<Catalogue> catalogue;
        std::exception_ptr error;
    };
    QHash<QString, QList<Outcome>> outcomes;

    // A file to read, with its bytes when they were read already.
    struct Job {
        QString path;
        std::optional<QByteArray> bytes;
    };

    // Reads the catalogue from its bytes and, at the same time, the
    // libraries a scan of the bytes finds it and its libraries link to.
    // Throws the catalogue's failure; the libraries' failures wait for the
    // walk.
    Shared<Catalogue> readWithLibraries(const QByteArray& bytes, const QString& directory) {
        // The catalogue is the largest file: its read starts first, on a
        // thread of its own, while the libraries are found and read.
        Outcome own;
        auto readOwn = [&] {
            try {
                own.catalogue = CatalogueParser::parseCatalogueUtf8(bytes);
            } catch (...) {
                own.error = std::current_exception();
            }
        };
        std::optional<std::thread> ownThread;
        try {
            ownThread.emplace(readOwn);
        } catch (const std::system_error&) {
            readOwn(); // no thread to be had: read it here
        }
        // Whatever happens below, the catalogue's thread ends before its
        // outcome and bytes go out of scope.
        struct JoinOnExit {
            std::optional<std::thread>& thread;
            ~JoinOnExit() {
                if (thread && thread->joinable())
                    thread->join();
            }
        } joinOnExit{ownThread};
        const ScannedCatalogueLinks scanned = scanCatalogueLinks(bytes);
        auto pathsOf = [&](const ScannedCatalogueLinks& links) {
            return libraryPathsOf(links.links, scanned.rootId, directory);
        };
        QHash<QString, std::optional<QByteArray>> bytesOf;
        auto bytesFor = [&](const QString& file) -> const std::optional<QByteArray>& {
            auto found = bytesOf.find(file);
            if (found == bytesOf.end()) {
                std::optional<QByteArray> read;
                try {
                    if (QFileInfo(file).isFile())
                        read = readWholeFile(file);
                } catch (const std::exception&) {
                    // Left to the read on a worker thread, which fails the same way.
                }
                found = bytesOf.insert(file, std::move(read));
            }
            return *found;
        };
        const QStringList firstLevel = pathsOf(scanned);
        QStringList all = firstLevel;
        for (const QString& library : firstLevel) {
            if (const std::optional<QByteArray>& libraryBytes = bytesFor(library))
                all.append(pathsOf(scanCatalogueLinks(*libraryBytes)));
        }
        std::vector<Job> jobs;
        for (const QString& library : std::as_const(all))
            jobs.push_back(Job{library, bytesFor(library)});
        bytesOf.clear();
        std::vector<Outcome> results = run(jobs);
        for (size_t i = 0; i < jobs.size(); ++i)
            outcomes[jobs[i].path].append(std::move(results[i]));
        if (ownThread)
            ownThread->join();
        if (own.error)
            std::rethrow_exception(own.error);
        return own.catalogue;
    }

    // Reads what the walk still lacks for `paths` (a path as often as the
    // walk takes it), all at once on worker threads.
    void ensure(const QStringList& paths) {
        QHash<QString, qsizetype> needed;
        std::vector<Job> jobs;
        for (const QString& path : paths) {
            if (++needed[path] > outcomes.value(path).size())
                jobs.push_back(Job{path, std::nullopt});
        }
        std::vector<Outcome> results = run(jobs);
        for (size_t i = 0; i < jobs.size(); ++i)
            outcomes[jobs[i].path].append(std::move(results[i]));
    }

    // The result of the first read of `path` not taken yet (without taking it).
    const Outcome* peek(const QString& path) const {
        const auto found = outcomes.constFind(path);
        return found == outcomes.cend() || found->isEmpty() ? nullptr : &found->first();
    }

    std::optional<Outcome> take(const QString& path) {
        const auto found = outcomes.find(path);
        if (found == outcomes.end() || found->isEmpty())
            return std::nullopt;
        return found->takeFirst();
    }

private:
    static std::vector<Outcome> run(std::vector<Job>& jobs) {
        std::vector<Outcome> results(jobs.size());
        // The largest files start first, so that the longest read does not
        // begin last and leave the other threads waiting for it.
        std::vector<int64_t> sizes;
        sizes.reserve(jobs.size());
        for (const Job& job : jobs)
            sizes.push_back(job.bytes ? job.bytes->size() : QFileInfo(job.path).size());
        ParallelReads::run(sizes, [&](size_t index) {
            Job& job = jobs[index];
            try {
                results[index].catalogue =
                    job.bytes ? CatalogueParser::parseCatalogueUtf8(*job.bytes) : readCatalogueFile(job.path);
            } catch (...) {
                results[index].error = std::current_exception();
            }
            job.bytes.reset(); // the file's bytes are let go as soon as they are read
        });
        return results;
    }
};

CatalogueService::CatalogueService(QObject* parent) : QObject(parent) {}

void CatalogueService::appendLibrary(Shared<Catalogue> library) {
    m_libraries.append(std::move(library));
    emit librariesChanged();
}

QCoro::Task<Shared<GameSystem>> CatalogueService::loadGameSystem(QString gameSystemId) {
    const QString directory = co_await gameSystemDirectory(gameSystemId);
    const std::optional<QString> file = _findFileWithExtension(directory);
    if (!file)
        throw FileSystemError(QStringLiteral("No .gst file found"), directory);
    Console::write(QStringLiteral("Game System File for parsing: ") + *file);
    co_return GameSystemParser::parseGameSystemUtf8(readWholeFile(*file));
}

QCoro::Task<QStringList> CatalogueService::loadCatalogues(QString gameSystemId) {
    const QString directory = co_await gameSystemDirectory(gameSystemId);
    QStringList names;
    if (!QDir(directory).exists())
        co_return names;
    for (const QFileInfo& info : listFiles(directory)) {
        if (info.fileName().endsWith(QLatin1String(".cat")))
            names.append(info.completeBaseName());
    }
    co_return names;
}

QCoro::Task<Shared<Catalogue>> CatalogueService::loadCatalogue(QString gameSystemId, QString catalogueName) {
    const QString directory = co_await gameSystemDirectory(gameSystemId);
    const std::optional<QString> file =
        _findFileWithNameAndExtension(directory, catalogueName + QStringLiteral(".cat"));
    if (!file)
        throw FileSystemError(QStringLiteral("No .cat file found"), directory);
    const QByteArray bytes = readWholeFile(*file);
    Console::write(QStringLiteral("Parsing: ") + *file);
    // The catalogue is read together with the libraries it links to, all at
    // once on worker threads; the walk below takes what was read.
    ReadAhead readAhead;
    const Shared<Catalogue> catalogue = readAhead.readWithLibraries(bytes, directory);

    m_libraries.clear();
    m_librariesComplete = true;
    emit librariesChanged();
    co_await loadLibrariesOf(gameSystemId, directory, catalogue, &readAhead);

    // The first library whose name holds "Space Marines" goes first.
    for (qsizetype i = 0; i < m_libraries.size(); ++i) {
        if (m_libraries[i]->name.contains(QLatin1String("Space Marines"))) {
            if (i > 0) {
                m_libraries.move(i, 0);
                emit librariesChanged();
            }
            break;
        }
    }
    co_return catalogue;
}

QCoro::Task<QStringList> CatalogueService::libraryNamesOf(QString gameSystemId, QString catalogueName) {
    const QString directory = co_await gameSystemDirectory(gameSystemId);
    const std::optional<QString> file =
        _findFileWithNameAndExtension(directory, catalogueName + QStringLiteral(".cat"));
    if (!file)
        throw FileSystemError(QStringLiteral("No .cat file found"), directory);
    QStringList names;
    for (const ScannedCatalogueLinks::Link& link : scanCatalogueLinks(readWholeFile(*file)).links) {
        if (!link.name.isEmpty())
            names.append(link.name);
    }
    co_return names;
}

// First-level libraries, then one level of their own libraries. The catalogue
// being loaded is never taken as a library of itself (data may link in a
// circle), which the walk reports and skips.
QCoro::Task<> CatalogueService::loadLibrariesOf(QString gameSystemId, QString directory,
                                                Shared<Catalogue> catalogue, ReadAhead* readAhead) {
    auto linksBack = [&catalogue](const QString& id) { return !id.isEmpty() && id == catalogue->id; };
    auto skipCycle = [](const QString& name) {
        Console::write(QStringLiteral("Skipping library ") + name +
                       QStringLiteral(": it links back to the catalogue being loaded"));
    };

    // The files the walk below will read by name are read first, all at once
    // on worker threads: most were read with the catalogue; what its scan
    // missed is read here, the catalogue's libraries, then theirs. The walk
    // then takes each result (or its failure) where it would have read the
    // file, so its lines and results are those of reading one file after
    // the other.
    auto pathsOf = [&](const Catalogue& owner) {
        return libraryPathsOf(owner.catalogueLinks, catalogue->id, directory);
    };
    try {
        const QStringList firstLevel = pathsOf(*catalogue);
        readAhead->ensure(firstLevel);
        QStringList all = firstLevel;
        for (const QString& path : firstLevel) {
            const ReadAhead::Outcome* outcome = readAhead->peek(path);
            if (outcome && outcome->catalogue && !linksBack(outcome->catalogue->id))
                all.append(pathsOf(*outcome->catalogue));
        }
        readAhead->ensure(all);
    } catch (const std::exception&) {
        // Reading ahead only saves time: what it did not read, the walk reads.
    }

    for (const CatalogueLink& link : catalogue->catalogueLinks) {
        try {
            Console::write(QStringLiteral("Importing library: ") + link.name +
                           QStringLiteral(" with targetId: ") + link.targetId);
            if (linksBack(link.targetId)) {
                skipCycle(link.name);
                continue;
            }
            const Shared<Catalogue> library =
                co_await loadLibraryFrom(gameSystemId, link.name, link.targetId, readAhead);
            if (linksBack(library->id)) {
                skipCycle(link.name);
                continue;
            }
            appendLibrary(library);
            Console::write(QStringLiteral("Library ") + link.name + QStringLiteral(" loaded successfully"));

            for (const CatalogueLink& nestedLink : library->catalogueLinks) {
                try {
                    Console::write(QStringLiteral("Importing nested library: ") + nestedLink.name +
                                   QStringLiteral(" with targetId: ") + nestedLink.targetId);
                    if (linksBack(nestedLink.targetId)) {
                        skipCycle(nestedLink.name);
                        continue;
                    }
                    const Shared<Catalogue> nested = co_await loadLibraryFrom(gameSystemId, nestedLink.name,
                                                                              nestedLink.targetId, readAhead);
                    if (linksBack(nested->id)) {
                        skipCycle(nestedLink.name);
                        continue;
                    }
                    const bool present =
                        std::any_of(m_libraries.cbegin(), m_libraries.cend(),
                                    [&](const Shared<Catalogue>& held) { return held->id == nested->id; });
                    if (present)
                        continue;
                    appendLibrary(nested);
                    Console::write(QStringLiteral("Nested library ") + nestedLink.name +
                                   QStringLiteral(" loaded successfully"));
                } catch (const std::exception& error) {
                    m_librariesComplete = false;
                    Console::write(QStringLiteral("Error loading nested library ") + nestedLink.name +
                                   QStringLiteral(": ") + errorText(error));
                }
            }
        } catch (const std::exception& error) {
            m_librariesComplete = false;
            Console::write(QStringLiteral("Error loading library ") + link.name + QStringLiteral(": ") +
                           errorText(error));
        }
    }
}

QCoro::Task<Shared<Catalogue>> CatalogueService::loadLibrary(QString gameSystemId, QString libraryName,
                                                             QString targetId) {
    co_return co_await loadLibraryFrom(gameSystemId, libraryName, targetId, nullptr);
}

QCoro::Task<Shared<Catalogue>> CatalogueService::loadLibraryFrom(QString gameSystemId, QString libraryName,
                                                                 QString targetId, ReadAhead* readAhead) {
    const QString directory = co_await gameSystemDirectory(gameSystemId);
    const std::optional<QString> path = libraryPath(directory, libraryName);
    Console::write(QStringLiteral("Library path to load attempt 1: ") +
                   path.value_or(directory + QLatin1Char('/') + libraryName + QStringLiteral(".cat")));
    try {
        if (!path)
            throw FileSystemError(QStringLiteral("File not found"), libraryName);
        if (readAhead) {
            if (const std::optional<ReadAhead::Outcome> outcome = readAhead->take(*path)) {
                if (outcome->error)
                    std::rethrow_exception(outcome->error);
                co_return outcome->catalogue;
            }
        }
        co_return co_await _loadCatalogue(*path);
    } catch (const std::exception&) {
    }
    try {
        Console::write(QStringLiteral("Searching for library by targetId: ") + targetId);
        const std::optional<QString> found = co_await findCatalogueFileByTargetId(targetId, directory);
        if (!found)
            throw FileSystemError(QStringLiteral("Library not found"), directory);
        co_return co_await _loadCatalogue(*found);
    } catch (const std::exception& error) {
        Console::write(QStringLiteral("Error loading library: ") + errorText(error));
    }
    m_librariesComplete = false;
    co_return Catalogue::empty();
}

QCoro::Task<std::optional<QString>> CatalogueService::findCatalogueFileByTargetId(QString targetId,
                                                                                  QString directoryPath) {
    try {
        if (!QDir(directoryPath).exists())
            throw FileSystemError(QStringLiteral("Directory not found"), directoryPath);
        for (const QFileInfo& info : listFiles(directoryPath)) {
            if (!info.filePath().endsWith(QLatin1String(".cat")))
                continue;
            const auto document = XmlSupport::parseDocument(readWholeFile(info.filePath()));
            const pugi::xml_node root = document->child("catalogue");
            const pugi::xml_attribute id = root.attribute("id");
            if (id && QString::fromUtf8(id.value()) == targetId)
                co_return info.filePath();
        }
    } catch (const std::exception& error) {
        Console::write(QStringLiteral("Error searching catalogues: ") + errorText(error));
    }
    co_return std::nullopt;
}

QCoro::Task<QString> CatalogueService::directoryOf(QString gameSystemId) {
    co_return co_await gameSystemDirectory(gameSystemId);
}

QCoro::Task<Shared<Catalogue>> CatalogueService::_loadCatalogue(QString filePath) {
    co_return readCatalogueFile(filePath);
}

std::optional<QString> CatalogueService::_findFileWithExtension(const QString& directoryPath) {
    if (!QDir(directoryPath).exists())
        return std::nullopt;
    for (const QFileInfo& info : listFiles(directoryPath)) {
        if (info.suffix().toLower() == QLatin1String("gst"))
            return info.filePath();
    }
    return std::nullopt;
}

std::optional<QString> CatalogueService::_findFileWithNameAndExtension(const QString& directoryPath,
                                                                       const QString& fileName) {
    if (!QDir(directoryPath).exists())
        return std::nullopt;
    for (const QFileInfo& info : listFiles(directoryPath)) {
        if (info.fileName() == fileName && info.suffix().toLower() == QLatin1String("cat"))
            return info.filePath();
    }
    return std::nullopt;
}
