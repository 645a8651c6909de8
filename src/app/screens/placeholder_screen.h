#pragma once

#include "widgets/page.h"

// Stands in for a screen that a later part of the application builds: shows
// the screen's name, its route and the argument it was opened with.
class PlaceholderScreen : public Page {
    Q_OBJECT
public:
    PlaceholderScreen(const QString& screenName, const QString& title, const QString& route,
                      const QString& argumentText, QWidget* parent = nullptr);

    const QString& screenName() const { return m_screenName; }
    const QString& route() const { return m_route; }
    const QString& argumentText() const { return m_argumentText; }

private:
    QString m_screenName;
    QString m_route;
    QString m_argumentText;
};
