#pragma once

#include <QCoroTask>
#include <QJsonObject>

// The rules-data service of the rules reference. (Stand-in until the rules
// reference lands: it has no rules data and fails every fetch, so a rules-data
// refresh is logged as failed and no empty cache is written.)
class StratagemService {
public:
    virtual ~StratagemService() = default;

    // Fetches and converts the outside rules data into the rules-data document
    // (at least the lists "stratagem" and "detachment"), keeps it and answers
    // it from there on later calls. Throws AppException on failure.
    virtual QCoro::Task<QJsonObject> fetchAndProcessData();
};
