/*
 * Keeps the calculator's help paragraphs in one static list, joins them for display, and opens the
 * outside calculator address from the settings, showing an error snackbar when that does not
 * succeed.
 */
#include "view_models/mathhammer_help.h"

#include "platform/app_settings.h"
#include "platform/notifier.h"
#include "platform/url_opener.h"
#include "services/logging_service.h"

#include <QUrl>

namespace MathHammerHelp {

const QStringList& paragraphs() {
    // Built once on first call and returned by reference, so every caller shares one list; text()
    // joins this list instead of keeping its own copy.
    static const QStringList texts{
        QStringLiteral("This screen helps you quickly and conveniently estimate average damage of your unit's selected "
                       "weapon loadout into a variety of targets. Weapon keywords are already factored in, but any "
                       "other abilities (including datasheet abilities) will need to be added as modifiers."),
        QStringLiteral("Click on any characteristic value (A, BS/WS, S, AP, D) to temporarily modify it to simulate "
                       "specific models or weapons getting extra buffs or debuffs. Use the export button to share "
                       "result summaries in image form for easy sharing or text form to easily construct comparison "
                       "spreadsheets."),
        QStringLiteral("Add custom targets to simulate specific defensive profiles. You can also apply conditional "
                       "target defensive modifiers to simulate various defensive abilities."),
        QStringLiteral("For detailed probability analysis, use the Monte Carlo simulation feature (available via the "
                       "button next to each target). This runs 10k dice simulations for your configuration to show "
                       "you the full distribution and statisticss of results, and the probability of achieving "
                       "specific outcomes at each attack step."),
        QStringLiteral("For features not yet implemented in this screen, we recommend checking out UnitCrunch."),
    };
    return texts;
}

QString text() {
    return paragraphs().join(QStringLiteral("\n\n"));
}

bool launchUnitCrunch() {
    // The setting's text is handed to QUrl as it stands.
    const QUrl address(AppSettings::value(Setting::CalculatorWebsite));
    bool opened = false;
    // A thrown error is logged and then treated like a false return, so both ways of failing reach
    // the same snackbar below.
    try {
        opened = UrlOpener::instance().openPlatformDefault(address);
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("MathHammer: Could not launch UnitCrunch: ") + errorText(e));
    }
    if (opened)
        return true;
    // Reached only on failure; the snackbar is moved to the top before the notifier shows it.
    Snackbar snackbar = Snackbar::error(QStringLiteral("Error"), QStringLiteral("Could not launch UnitCrunch"));
    snackbar.position = Snackbar::Position::Top;
    Notifier::instance().showSnackbar(snackbar);
    return false;
}

} // namespace MathHammerHelp
