#include "services/stratagem_service.h"

#include "platform/app_exception.h"

QCoro::Task<QJsonObject> StratagemService::fetchAndProcessData() {
    throw AppException(QStringLiteral("Rules data is not available in this version"));
    co_return QJsonObject();
}
