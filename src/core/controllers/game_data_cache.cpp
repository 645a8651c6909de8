/*
 * Decides whether game data read earlier can be used again. GameDataStamp::of lists a directory's
 * files with their sizes and write times. The cache keeps at most two game systems and two
 * catalogues, each under the stamp taken before it was read. Callers take a stamp and look up with
 * it; on a miss they read the files and hand the result to keepGameSystem or keepCatalogue. A hit
 * moves its entry to the front, a stamp mismatch drops it, and keeping trims from the back.
 * holding finds kept catalogue data by its record pointers rather than by name.
 */
#include "controllers/game_data_cache.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

namespace {

// On Windows the path goes through wide strings; elsewhere QFile::encodeName gives the local 8-bit
// file-name encoding.
std::filesystem::path nativePath(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

} // namespace

std::optional<GameDataStamp> GameDataStamp::of(const QString& directory) {
    std::error_code error;
    // The non-throwing overloads are used throughout, so any listing or stat failure returns
    // nothing rather than a partial stamp.
    std::filesystem::directory_iterator it(nativePath(directory), error);
    if (error)
        return std::nullopt;
    GameDataStamp stamp;
    for (const std::filesystem::directory_entry& entry : it) {
        File file;
        file.name = QString::fromStdU16String(entry.path().filename().u16string());
        const bool regular = entry.is_regular_file(error);
        if (error)
            return std::nullopt;
        // Entries that are not regular files, such as subdirectories, keep size 0 but still count
        // by name and write time.
        if (regular) {
            file.size = qint64(entry.file_size(error));
            if (error)
                return std::nullopt;
        }
        const auto written = entry.last_write_time(error);
        if (error)
            return std::nullopt;
        file.modified =
            std::chrono::duration_cast<std::chrono::nanoseconds>(written.time_since_epoch()).count();
        stamp.files.append(std::move(file));
    }
    // Sorting by name lets two listings returned in different orders compare equal.
    std::sort(stamp.files.begin(), stamp.files.end(),
              [](const File& a, const File& b) { return a.name < b.name; });
    return stamp;
}

Shared<GameSystem> GameDataCache::gameSystem(const QString& gameSystemId, const GameDataStamp& stamp) {
    for (qsizetype i = 0; i < m_gameSystems.size(); ++i) {
        if (m_gameSystems[i].id != gameSystemId)
            continue;
        // A differing stamp means the files changed, so the entry is dropped and the caller must
        // read them again.
        if (!(m_gameSystems[i].stamp == stamp)) {
            m_gameSystems.removeAt(i); // the files changed
            return nullptr;
        }
        // Moving the hit to index 0 marks it most recently used; the back of the list is what gets
        // dropped first.
        m_gameSystems.move(i, 0);
        return m_gameSystems.first().gameSystem;
    }
    return nullptr;
}

void GameDataCache::keepGameSystem(const QString& gameSystemId, GameDataStamp stamp,
                                   Shared<GameSystem> gameSystem) {
    if (!gameSystem)
        return;
    // Any entry under the same id is removed first, so one id never appears twice.
    m_gameSystems.removeIf([&](const GameSystemEntry& entry) { return entry.id == gameSystemId; });
    m_gameSystems.prepend(GameSystemEntry{gameSystemId, std::move(stamp), std::move(gameSystem)});
    // With kGameSystems at 2, keeping a third id drops the one at the back, the least recently
    // used.
    while (m_gameSystems.size() > kGameSystems)
        m_gameSystems.removeLast();
}

std::optional<GameDataCache::CatalogueData> GameDataCache::catalogue(const QString& gameSystemId,
                                                                     const QString& catalogueName,
                                                                     const GameDataStamp& stamp) {
    for (qsizetype i = 0; i < m_catalogues.size(); ++i) {
        if (m_catalogues[i].id != gameSystemId || m_catalogues[i].name != catalogueName)
            continue;
        if (!(m_catalogues[i].stamp == stamp)) {
            m_catalogues.removeAt(i); // the files changed
            return std::nullopt;
        }
        m_catalogues.move(i, 0);
        return m_catalogues.first().data;
    }
    return std::nullopt;
}

void GameDataCache::keepCatalogue(const QString& gameSystemId, const QString& catalogueName,
                                  GameDataStamp stamp, CatalogueData data) {
    if (!data.catalogue)
        return;
    m_catalogues.removeIf(
        [&](const CatalogueEntry& entry) { return entry.id == gameSystemId && entry.name == catalogueName; });
    m_catalogues.prepend(CatalogueEntry{gameSystemId, catalogueName, std::move(stamp), std::move(data)});
    while (m_catalogues.size() > kCatalogues)
        m_catalogues.removeLast();
}

// The pointer refers into m_catalogues, so a later look-up, keep or clear can move or remove what
// it points at.
GameDataCache::CatalogueData* GameDataCache::holding(const Shared<Catalogue>& catalogue,
                                                     const SharedList<Catalogue>& libraries) {
    if (!catalogue)
        return nullptr;
    for (CatalogueEntry& entry : m_catalogues) {
        // The match is on shared-pointer identity: the catalogue pointer and every library
        // pointer, in the same order, must be the same records.
        if (entry.data.catalogue == catalogue && entry.data.libraries == libraries)
            return &entry.data;
    }
    return nullptr;
}

void GameDataCache::clear() {
    m_gameSystems.clear();
    m_catalogues.clear();
}
