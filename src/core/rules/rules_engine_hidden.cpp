// The hidden-entry check: whether a catalogue record is hidden for one unit
// once the data's "set hidden" modifiers are evaluated against the roster.

#include "rules/rules_engine.h"

namespace {

struct HiddenSource {
    bool hidden = false;
    SharedList<Modifier> modifiers;
};

// The flag and modifiers of the six kinds of record that can be hidden.
std::optional<HiddenSource> hiddenSourceOf(const RulesSubject& record) {
    return std::visit(
        [&](auto* held) -> std::optional<HiddenSource> {
            using Record = std::remove_cv_t<std::remove_pointer_t<decltype(held)>>;
            if constexpr (std::is_same_v<Record, SelectionEntry> ||
                          std::is_same_v<Record, SelectionEntryGroup> || std::is_same_v<Record, Profile> ||
                          std::is_same_v<Record, Rule> || std::is_same_v<Record, InfoLink> ||
                          std::is_same_v<Record, InfoGroup>)
                return HiddenSource{held->hidden, RulesEngine::modifiersOf(record)};
            else
                return std::nullopt; // entry links, category entries, roster selections
        },
        record.record());
}

bool isSetHidden(const Modifier& modifier) {
    return modifier.type == QLatin1String("set") && modifier.field == QLatin1String("hidden");
}

} // namespace

bool RulesEngine::isEntryHidden(const RulesSubject& record, Selection* topLevelSelection) const {
    const QString& name = record.name();
    if (name == QLatin1String("Detachment") || name == QLatin1String("Detachments"))
        return false;
    const std::optional<HiddenSource> source = hiddenSourceOf(record);
    if (!source)
        return false;
    bool hidden = source->hidden;
    for (const auto& modifier : source->modifiers) {
        if (!isSetHidden(*modifier))
            continue;
        if (evaluateModifier(*modifier, record, topLevelSelection))
            hidden = modifier->value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    }
    return hidden;
}
