#pragma once

#include "platform/service_registry.h"

#include <QObject>

#include <memory>

class FirebaseRestService;
class GameSystemService;

// The single application controller: owner of the observable state the
// screens bind to. (Frame only: the device preferences, roster library and
// game-data loading join it as they land.)
class AppController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    Q_PROPERTY(bool isDataReady READ isDataReady NOTIFY isDataReadyChanged)
public:
    AppController();
    ~AppController() override;

    void onInit() override;
    void onClose() override;

    bool isDataReady() const { return m_isDataReady; }
    void setDataReady();

    FirebaseRestService& firebaseService() const { return *m_firebaseService; }

signals:
    void isDataReadyChanged(bool ready);

private:
    std::shared_ptr<FirebaseRestService> m_firebaseService;
    bool m_isDataReady = false;
};

// The registered controller (throws ServiceNotFoundError when there is none).
AppController& controller();
