#pragma once

#include "models/army_list.h"
#include "rules/rules_subject.h"

#include <functional>

// Applies one profile-targeting modifier (its affects text names a profile
// type: "profiles.<type>", "<...>.profiles.<type>", or
// "<...>.recursive.<category id>.profiles.<type>") to the profiles of a roster
// selection: an annotation of the profile's name, or a change of one
// characteristic ("append", "increment", "decrement", "set", "replace"),
// marking what it changed. Only the selection's own profile copies change,
// never the catalogue's. Every failure is a logged warning; nothing throws.
class ProfileModifierService {
public:
    // The parent look-up (`RulesEngine::getParentSelection`): the subject, the
    // first force's top-level selections and the top-level selection.
    using ParentLookup =
        std::function<Selection*(const RulesSubject&, const Selection::Children&, Selection*)>;

    static void handleProfileModifier(Selection& selection, const Modifier& modifier,
                                      const QList<std::shared_ptr<Force>>& forces,
                                      const ParentLookup& getParentSelection, Selection& topLevelSelection);

private:
    static std::optional<QString> _extractProfileType(const QString& affects);
    static QString _extractCategoryEntryId(const QString& affects);
    static Selection& _getTargetSelection(Selection& selection, const Modifier& modifier,
                                          const QList<std::shared_ptr<Force>>& forces,
                                          const ParentLookup& getParentSelection,
                                          Selection& topLevelSelection);
    static Selection* _findModelSelection(Selection& selection, const QList<std::shared_ptr<Force>>& forces,
                                          const ParentLookup& getParentSelection,
                                          Selection& topLevelSelection);
    static void _findProfilesRecursively(const Selection& selection, const QString& profileType,
                                         const QString& categoryEntryId, ProfileList& found);
    static void _handleAnnotationModifier(Profile& profile, const Modifier& modifier);
    static void _handleCharacteristicModifier(Profile& profile, const Modifier& modifier);

    static QString _applyAppendModifier(const QString& current, const QString& value);
    static QString _applyIncrementModifier(const Characteristic& characteristic, int64_t amount);
    static QString _applyDecrementModifier(const Characteristic& characteristic, int64_t amount);
    static QString _applySetModifier(const QString& value);
    static QString _applyReplaceModifier(const QString& current, const QString& value);
    static QString _applyWSBSModifier(const QString& current, int64_t change);
    static int64_t _extractWSBSValue(const QString& current);
    static bool _isWSOrBSCharacteristic(const Characteristic& characteristic);
    static int64_t _extractNumericValue(const QString& text);
    static QString _extractSuffix(const QString& text);
    static int64_t _parseModifierValue(const QString& value);
};
