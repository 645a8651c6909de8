#pragma once

#include <QString>

#include <chrono>

// Snackbars. Core services report to the user through this interface; the
// application shows them, tests record them.
struct Snackbar {
    enum class Position { Top, Bottom };
    QString title;
    QString message;
    std::chrono::milliseconds duration{3000};
    Position position = Position::Bottom;
    bool isError = false;
    // Optional colours: the name of a palette colour ("errorBackground",
    // "cardBackground", ...) or "#rrggbb"; empty means "the theme's defaults".
    QString backgroundColor;
    QString textColor;

    // A message at the bottom in the theme's colours.
    static Snackbar plain(const QString& title, const QString& message,
                          std::chrono::milliseconds duration = std::chrono::milliseconds(3000)) {
        Snackbar snackbar;
        snackbar.title = title;
        snackbar.message = message;
        snackbar.duration = duration;
        return snackbar;
    }
    // A confirmation at the bottom, in the card colour with the primary text colour.
    static Snackbar onCard(const QString& title, const QString& message,
                           std::chrono::milliseconds duration = std::chrono::milliseconds(3000)) {
        Snackbar snackbar = plain(title, message, duration);
        snackbar.backgroundColor = QStringLiteral("cardBackground");
        snackbar.textColor = QStringLiteral("primaryText");
        return snackbar;
    }
    // A failure at the bottom, in the palette's error colours.
    static Snackbar error(const QString& title, const QString& message,
                          std::chrono::milliseconds duration = std::chrono::milliseconds(3000)) {
        Snackbar snackbar = plain(title, message, duration);
        snackbar.isError = true;
        snackbar.backgroundColor = QStringLiteral("errorBackground");
        snackbar.textColor = QStringLiteral("errorText");
        return snackbar;
    }
};

class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void showSnackbar(const Snackbar& snackbar) = 0;
    // Closes the snackbar currently shown; true when there was one.
    virtual bool closeCurrentSnackbar() { return false; }
    virtual bool isSnackbarOpen() const { return false; }

    // The notifier everyone uses; a silent one until the application installs its own.
    static Notifier& instance();
    static void setInstance(Notifier* notifier);
};
