#include "services/reference_service.h"

#include "services/stratagem_service.h"

namespace {

ReferenceService::Factory& installedFactory() {
    static ReferenceService::Factory factory;
    return factory;
}

} // namespace

ReferenceService::ReferenceService() : m_stratagemService(std::make_unique<StratagemService>()) {}

ReferenceService::~ReferenceService() = default;

QCoro::Task<UnitPtr> ReferenceService::findMatchingUnit(QString, QString, std::optional<SharedList<Catalogue>>) {
    co_return UnitPtr();
}

std::unique_ptr<ReferenceService> ReferenceService::create() {
    if (installedFactory())
        return installedFactory()();
    return std::make_unique<ReferenceService>();
}

void ReferenceService::setFactory(Factory factory) {
    installedFactory() = std::move(factory);
}
