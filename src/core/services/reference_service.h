#pragma once

#include "models/catalogue.h"
#include "models/common_models.h"
#include "models/reference_models.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class StratagemService;

// Finds the reference unit of a catalogue entry. The roster editor and the
// selection editor each make one when their state is created (`create`) and
// hold it for their look-ups.
//
// Stand-in until the rules reference lands: it holds its own rules-data
// service but answers every look-up with no unit. Tests install a factory
// that makes a fake.
class ReferenceService {
public:
    ReferenceService();
    virtual ~ReferenceService();
    ReferenceService(const ReferenceService&) = delete;
    ReferenceService& operator=(const ReferenceService&) = delete;

    // The reference unit for the entry name within the catalogue's faction
    // (then the library catalogues' factions), or none. May throw; callers
    // report the failure.
    virtual QCoro::Task<UnitPtr> findMatchingUnit(QString entryName, QString catalogueName,
                                                  std::optional<SharedList<Catalogue>> libraryCatalogues);

    StratagemService& stratagemService() const { return *m_stratagemService; }

    using Factory = std::function<std::unique_ptr<ReferenceService>()>;
    // A new service: from the installed factory, else the built-in one.
    static std::unique_ptr<ReferenceService> create();
    // Installs a factory (an empty one restores the built-in service).
    static void setFactory(Factory factory);

private:
    std::unique_ptr<StratagemService> m_stratagemService;
};
