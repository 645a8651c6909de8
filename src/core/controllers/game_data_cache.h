#pragma once

#include "models/catalogue.h"
#include "models/game_system.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

struct IndexBuildCache;

// What one game-system directory holds on disk: the name, size and
// modification time of every file in it. Equal stamps taken before two reads
// mean the second read would read the same bytes.
struct GameDataStamp {
    struct File {
        QString name;
        qint64 size = 0;
        qint64 modified = 0; // nanoseconds since the epoch of the file clock
        bool operator==(const File&) const = default;
    };
    QList<File> files;
    bool operator==(const GameDataStamp&) const = default;

    // The stamp of `directory` now; nothing when it cannot be listed.
    static std::optional<GameDataStamp> of(const QString& directory);
};

// The game data the controller read, kept while the files they came from are
// unchanged: a game system by its id, a catalogue with its libraries by game
// system and catalogue name, each under the stamp of its game-system
// directory taken before it was read. A look-up whose stamp differs drops the
// entry (the files changed: they are read again). Records are immutable once
// read, so the kept ones serve every later load. The few most recently used
// entries are kept; the least recently used goes first.
class GameDataCache {
public:
    static constexpr qsizetype kGameSystems = 2;
    static constexpr qsizetype kCatalogues = 2;

    struct CatalogueData {
        Shared<Catalogue> catalogue;
        SharedList<Catalogue> libraries;
        // What the index builder keeps for this data, handed back to it when
        // the data is current again (the builder checks it holds the same
        // records before using it).
        std::shared_ptr<IndexBuildCache> index;
    };

    // The kept game system read under `stamp`, or null.
    Shared<GameSystem> gameSystem(const QString& gameSystemId, const GameDataStamp& stamp);
    void keepGameSystem(const QString& gameSystemId, GameDataStamp stamp, Shared<GameSystem> gameSystem);

    // The kept catalogue read under `stamp`, or nothing.
    std::optional<CatalogueData> catalogue(const QString& gameSystemId, const QString& catalogueName,
                                           const GameDataStamp& stamp);
    void keepCatalogue(const QString& gameSystemId, const QString& catalogueName, GameDataStamp stamp,
                       CatalogueData data);

    // The kept data whose catalogue and libraries are these records, or null.
    CatalogueData* holding(const Shared<Catalogue>& catalogue, const SharedList<Catalogue>& libraries);

    void clear();
    qsizetype gameSystemCount() const { return m_gameSystems.size(); }
    qsizetype catalogueCount() const { return m_catalogues.size(); }

private:
    struct GameSystemEntry {
        QString id;
        GameDataStamp stamp;
        Shared<GameSystem> gameSystem;
    };
    struct CatalogueEntry {
        QString id;
        QString name;
        GameDataStamp stamp;
        CatalogueData data;
    };
    // Most recently used first.
    QList<GameSystemEntry> m_gameSystems;
    QList<CatalogueEntry> m_catalogues;
};
