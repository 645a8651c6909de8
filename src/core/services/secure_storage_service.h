#pragma once

#include <QCoroTask>

// The encrypted key-value store. (Stand-in until the store lands: its
// self-test does nothing.)
class SecureStorageService {
public:
    SecureStorageService() = default;
    virtual ~SecureStorageService() = default;
    // Start-up self-test; never fails.
    virtual QCoro::Task<> init() { co_return; }
};
