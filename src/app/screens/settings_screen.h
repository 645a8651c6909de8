#pragma once

#include "widgets/page.h"

#include <memory>

class AppController;
class FirebaseRestService;
class QFrame;
class QLabel;
class QLineEdit;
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

    SettingsScreenState* m_state = nullptr;
    QVBoxLayout* m_column = nullptr;
    ThemeSelector* m_themeSelector = nullptr;
    bool m_started = false;
};
