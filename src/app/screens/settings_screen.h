#pragma once

#include "utils/scroll_anchor.h"
#include "widgets/page.h"

#include <QPointer>

#include <memory>

class AppController;
class FirebaseRestService;
class QFrame;
class QLabel;
class QLineEdit;
class QScrollArea;
class QSlider;
class QVBoxLayout;
class SettingsScreenState;
class ThemeSelector;

// The page of "/settings": a scrolling column of the account card, player
// information, the sync card, display settings with the theme selector, the
// video-overlay card, admin tools and the downloaded game systems. Its state
// (SettingsScreenState, core) holds every value and operation; the page binds
// widgets to the state's properties and forwards presses.
class SettingsScreen : public Page {
    Q_OBJECT
public:
    SettingsScreen(AppController& controller, std::shared_ptr<FirebaseRestService> firebase,
                   QWidget* parent = nullptr);
    ~SettingsScreen() override;

    SettingsScreenState& state() const { return *m_state; }
    ThemeSelector* themeSelector() const { return m_themeSelector; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Cards (settings_screen.cpp).
    QFrame* card(const QString& objectName, const QString& title);
    QWidget* buildPlayerInfoCard();
    QWidget* buildDisplayCard();
    QWidget* buildAdminCard();
    QWidget* buildGameSystems();
    // Account and sync (settings_screen_account.cpp).
    QWidget* buildAccountCard();
    QWidget* buildSyncCard();

    // A restyle lays the page out in new text sizes: the control the player
    // pressed (the focus, else the widget in the middle of the view) keeps
    // its place in the window; the page scrolls by what changed above it.
    void holdPlace();
    void restorePlace();

    SettingsScreenState* m_state = nullptr;
    QScrollArea* m_scroll = nullptr;
    ScrollAnchor m_place;
    QVBoxLayout* m_column = nullptr;
    ThemeSelector* m_themeSelector = nullptr;
    bool m_started = false;
};
