#pragma once

#include "models/catalogue.h"
#include "models/common_models.h"
#include "models/reference_models.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class StratagemService;

// Finds the reference unit of a roster entry: given the entry's name, the
// roster's catalogue name and the names of the catalogue's libraries, it
// guesses candidate faction names and looks for a unit of the rules data
// whose name matches. The roster editor, the selection editor and the
// game-day unit cards each hold one (`create`) for their reference button.
class ReferenceService {
public:
    // With a rules-data service of its own.
    ReferenceService();
    // With the given rules-data service (tests count or script its queries).
    explicit ReferenceService(std::unique_ptr<StratagemService> stratagemService);
    virtual ~ReferenceService();
    ReferenceService(const ReferenceService&) = delete;
    ReferenceService& operator=(const ReferenceService&) = delete;

    // The reference unit for the entry name within the catalogue's factions,
    // then the library catalogues' factions (only their names are used), or
    // none. Failures inside one faction count as no match there.
    virtual QCoro::Task<UnitPtr> findMatchingUnit(QString entryName, QString catalogueName,
                                                  std::optional<SharedList<Catalogue>> libraryCatalogues);
    // The same with the libraries given by name.
    virtual QCoro::Task<UnitPtr> findMatchingUnitByLibraryNames(QString entryName, QString catalogueName,
                                                        QStringList libraryNames);
    // The faction's unit whose name (faction stripped, any case) equals the
    // entry's, else the first that contains it or is contained in it; none
    // when the entry's name is empty once the faction is stripped. Never throws.
    QCoro::Task<UnitPtr> findMatchingUnitInFaction(QString entryName, QString faction);

    // The name without the faction at its start or end (and a "-" next to it).
    static QString stripFactionFromUnitName(const QString& name, const QString& faction);
    // "Imperium - Space Marines" gives ["Space Marines", "Imperium"].
    static QStringList extractCatalogFactions(const QString& catalogueName);
    // The libraries' names in order, empty ones left out.
    static QStringList extractLibraryNames(const std::optional<SharedList<Catalogue>>& libraries);
    // The faction candidates of one library name ("Library - Tyranids" and
    // "Tyranids Library" give "Tyranids"; "Library" gives none).
    static QStringList libraryCandidates(const QString& libraryName);

    StratagemService& stratagemService() const { return *m_stratagemService; }

    using Factory = std::function<std::unique_ptr<ReferenceService>()>;
    // A new service: from the installed factory, else the built-in one.
    static std::unique_ptr<ReferenceService> create();
    // Installs a factory (an empty one restores the built-in service).
    static void setFactory(Factory factory);

private:
    std::unique_ptr<StratagemService> m_stratagemService;
};
