#pragma once

#include "widgets/page.h"

#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class StratagemService;

// The frame the rules-reference screens share: an app bar with a back arrow,
// the centred title (plain text) and a home button that opens "/"; a body
// that shows a centred progress indicator, the error text with "Retry", or
// the content in a scrolling column.
//
// Each screen owns its StratagemService, made through a factory that tests
// replace. A load holds the service (shared) and the screen only through a
// QPointer: a load that ends after the screen closed changes nothing.
class ReferenceScreen : public Page {
    Q_OBJECT
public:
    using ServiceFactory = std::function<std::unique_ptr<StratagemService>()>;
    // Installs the factory of the screens' services (an empty one restores
    // the plain StratagemService).
    static void setServiceFactory(ServiceFactory factory);

    StratagemService& service() const { return *m_service; }
    bool isLoading() const { return m_loading; }
    // The error text shown, or "" when none.
    QString errorMessage() const { return m_error; }
    // Runs the screen's load (again).
    virtual void reload() = 0;

protected:
    ReferenceScreen(const QString& objectName, const QString& title, QWidget* parent);

    void showLoading();
    void showError(const QString& text);
    // An empty content column, shown; the previous content is deleted.
    QVBoxLayout* showContent();

    std::shared_ptr<StratagemService> m_service;
    // Counts the loads: a load applies its results only while it is the latest.
    quint64 m_generation = 0;

private:
    bool m_loading = true;
    QString m_error;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_loadingPage = nullptr;
    QWidget* m_errorPage = nullptr;
    QLabel* m_errorLabel = nullptr;
    QScrollArea* m_scroll = nullptr;
};
