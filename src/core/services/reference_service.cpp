/*
 * Resolves a roster entry to a rules-data unit by trying candidate faction names in turn. The
 * catalogue name's candidates come first, then each library name's, and a faction already tried is
 * skipped. For each faction it loads the units through the held StratagemService. It compares
 * lowercase names with the faction stripped, checking equality before containment. The static
 * helpers split names on " - " with the last piece first, and create builds services through a
 * process-wide factory slot that setFactory fills.
 */
#include "services/reference_service.h"

#include "platform/stack_trace.h"
#include "services/logging_service.h"
#include "services/stratagem_service.h"

#include <QSet>

namespace {

// A function-local static, so the slot exists on first use; an empty std::function means no
// factory is installed.
ReferenceService::Factory& installedFactory() {
    static ReferenceService::Factory factory;
    return factory;
}

bool isLibraryWord(const QString& text) {
    // Only these two spellings count as the bare word here, so "LIBRARY" stays a candidate.
    return text == QLatin1String("Library") || text == QLatin1String("library");
}

// A piece without a trailing "library" (any case), trimmed.
QString withoutLibrarySuffix(QString piece) {
    static const QString suffix = QStringLiteral("library");
    // Example: "Tyranids Library" loses its last seven characters and the space before them,
    // giving "Tyranids". "Library" alone gives "", which callers drop.
    if (piece.endsWith(suffix, Qt::CaseInsensitive))
        piece = piece.left(piece.size() - suffix.size()).trimmed();
    return piece;
}

} // namespace

ReferenceService::ReferenceService() : m_stratagemService(std::make_unique<StratagemService>()) {}

ReferenceService::ReferenceService(std::unique_ptr<StratagemService> stratagemService)
    : m_stratagemService(stratagemService ? std::move(stratagemService) : std::make_unique<StratagemService>()) {}

ReferenceService::~ReferenceService() = default;

QCoro::Task<UnitPtr> ReferenceService::findMatchingUnit(QString entryName, QString catalogueName,
                                                        std::optional<SharedList<Catalogue>> libraryCatalogues) {
    // Only the libraries' names matter, so the catalogues are reduced to names first.
    co_return co_await findMatchingUnitByLibraryNames(entryName, catalogueName,
                                                      extractLibraryNames(libraryCatalogues));
}

QCoro::Task<UnitPtr> ReferenceService::findMatchingUnitByLibraryNames(QString entryName, QString catalogueName,
                                                                      QStringList libraryNames) {
    const QStringList catalogueFactions = extractCatalogFactions(catalogueName);
    // Factions are queried one after another, and the first faction that yields a unit ends the
    // search.
    for (const QString& faction : catalogueFactions) {
        if (UnitPtr unit = co_await findMatchingUnitInFaction(entryName, faction))
            co_return unit;
    }
    if (libraryNames.isEmpty())
        co_return UnitPtr();
    // Seeding with the catalogue's factions avoids repeat queries. For example, catalogue
    // "Imperium - Space Marines" with library "Library - Space Marines" queries "Space Marines"
    // only once.
    QSet<QString> tried(catalogueFactions.begin(), catalogueFactions.end());
    for (const QString& library : libraryNames) {
        for (const QString& faction : libraryCandidates(library)) {
            if (tried.contains(faction))
                continue;
            tried.insert(faction);
            if (UnitPtr unit = co_await findMatchingUnitInFaction(entryName, faction))
                co_return unit;
        }
    }
    co_return UnitPtr();
}

QCoro::Task<UnitPtr> ReferenceService::findMatchingUnitInFaction(QString entryName, QString faction) {
    try {
        // Any exception from the query or from reading names is caught below and counts as no
        // match in this faction.
        const QList<UnitPtr> units = co_await m_stratagemService->getUnitsByFaction(faction);
        if (units.isEmpty())
            co_return UnitPtr();
        const QString target = stripFactionFromUnitName(entryName, faction).toLower();
        // An entry that is nothing but the faction's name names no unit
        // (every name would contain the empty text).
        if (target.isEmpty())
            co_return UnitPtr();
        // The stripped unit names are computed once and shared by the exact pass and the
        // containment pass.
        QList<QString> stripped;
        stripped.reserve(units.size());
        for (const UnitPtr& unit : units)
            stripped << stripFactionFromUnitName(unit->name, faction).toLower();
        // The exact pass runs first so an exact name wins over an earlier unit that only contains
        // the target.
        for (qsizetype i = 0; i < units.size(); ++i) {
            if (stripped[i] == target)
                co_return units[i];
        }
        // A unit without a name of its own (empty once the faction is
        // stripped) would be contained in every entry name: it is not a match.
        for (qsizetype i = 0; i < units.size(); ++i) {
            // Example: entry "Space Marines - Captain" in faction "Space Marines" gives target
            // "captain". With no unit named exactly that, "Captain in Terminator Armour" matches
            // because its stripped name contains the target.
            if (!stripped[i].isEmpty() && (stripped[i].contains(target) || target.contains(stripped[i])))
                co_return units[i];
        }
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("[ReferenceService] Error finding matching unit in faction: ") +
                              errorText(e));
        LoggingService::error(QStringLiteral("[ReferenceService] Stack trace: ") + currentStackTrace());
    }
    co_return UnitPtr();
}

QString ReferenceService::stripFactionFromUnitName(const QString& name, const QString& faction) {
    QString result = name;
    // Example: "Space Marines - Captain" loses the prefix, then its dash, giving "Captain".
    // "Captain - Space Marines" loses the suffix the same way. Both ends are checked, so a name
    // that is only the faction becomes "".
    if (result.startsWith(faction, Qt::CaseInsensitive)) {
        result = result.mid(faction.size()).trimmed();
        if (result.startsWith(QLatin1Char('-')))
            result = result.mid(1).trimmed();
    }
    if (result.endsWith(faction, Qt::CaseInsensitive)) {
        result = result.left(result.size() - faction.size()).trimmed();
        if (result.endsWith(QLatin1Char('-')))
            result = result.left(result.size() - 1).trimmed();
    }
    return result;
}

QStringList ReferenceService::extractCatalogFactions(const QString& catalogueName) {
    static const QString separator = QStringLiteral(" - ");
    // Without the separator the whole trimmed name is the only candidate, unless it is the bare
    // library word.
    if (!catalogueName.contains(separator)) {
        const QString trimmed = catalogueName.trimmed();
        return isLibraryWord(trimmed) ? QStringList() : QStringList{trimmed};
    }
    const QStringList pieces = catalogueName.split(separator);
    QStringList candidates;
    // Pieces are walked from the end, so "Imperium - Space Marines" gives ["Space Marines",
    // "Imperium"], the last piece being tried first.
    for (auto it = pieces.crbegin(); it != pieces.crend(); ++it) {
        const QString piece = it->trimmed();
        if (!piece.isEmpty() && !isLibraryWord(piece))
            candidates << piece;
    }
    return candidates;
}

QStringList ReferenceService::extractLibraryNames(const std::optional<SharedList<Catalogue>>& libraries) {
    QStringList names;
    if (!libraries)
        return names;
    for (const Shared<Catalogue>& library : *libraries) {
        // Null catalogues and nameless ones are skipped, keeping the others in order.
        if (library && !library->name.isEmpty())
            names << library->name;
    }
    return names;
}

QStringList ReferenceService::libraryCandidates(const QString& libraryName) {
    static const QString separator = QStringLiteral(" - ");
    QStringList candidates;
    if (libraryName.contains(separator)) {
        const QStringList pieces = libraryName.split(separator);
        for (auto it = pieces.crbegin(); it != pieces.crend(); ++it) {
            const QString piece = it->trimmed();
            if (piece.isEmpty() || isLibraryWord(piece))
                continue;
            // Each piece also loses a trailing "library", so "Xenos - Tyranids Library" gives
            // ["Tyranids", "Xenos"].
            const QString candidate = withoutLibrarySuffix(piece);
            if (!candidate.isEmpty())
                candidates << candidate;
        }
        return candidates;
    }
    const QString trimmed = libraryName.trimmed();
    if (isLibraryWord(trimmed))
        return candidates;
    const QString candidate = withoutLibrarySuffix(trimmed);
    if (!candidate.isEmpty())
        candidates << candidate;
    return candidates;
}

std::unique_ptr<ReferenceService> ReferenceService::create() {
    // The installed factory's result is returned as it is; only an empty slot falls back on the
    // plain constructor.
    if (installedFactory())
        return installedFactory()();
    return std::make_unique<ReferenceService>();
}

void ReferenceService::setFactory(Factory factory) {
    installedFactory() = std::move(factory);
}
