#pragma once

#include "widgets/page.h"

#include <QCoroTask>
#include <QPointer>

#include <functional>

class QStackedLayout;

// The root route "/": a loading page until the controller's data are ready,
// then the home screen. The first time it shows the home screen it asks the
// shell to release the held first frame. Every new wrapper checks for an
// application update 2 s after it is created.
class HomeScreenWrapper : public Page {
    Q_OBJECT
public:
    // Without a registered controller the home screen shows this long after creation.
    static constexpr int kSafetyTimeoutMs = 3000;
    static constexpr int kUpdateCheckDelayMs = 2000;

    explicit HomeScreenWrapper(std::function<QWidget*()> buildHome, QWidget* parent = nullptr);

    bool isShowingHome() const { return m_home != nullptr; }
    QWidget* home() const { return m_home; }

    // Runs the update check and shows the update dialog over `place` when one
    // is available. Never fails: problems are written to the console.
    static QCoro::Task<> _checkForUpdates(QPointer<QWidget> place);

signals:
    void releaseFirstFrame();

private:
    void showHome();

    std::function<QWidget*()> m_buildHome;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_home = nullptr;
};
