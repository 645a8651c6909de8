/*
 * Builds the fixed list of unit categories, each with an id and a display name, on the first call.
 * Every later call returns a reference to that same list. Callers see the entries in the order of
 * the initializer.
 */
#include "models/system_categories.h"

namespace {

// The id and the name are read as Latin-1, so only single-byte characters come through unchanged.
// Each call makes a new shared entry.
Shared<CategoryEntry> category(const char* id, const char* name) {
    auto entry = std::make_shared<CategoryEntry>();
    entry->id = QString::fromLatin1(id);
    entry->name = QString::fromLatin1(name);
    return entry;
}

} // namespace

const SharedList<CategoryEntry>& systemCategories() {
    // A function-local static is initialized once, and that initialization is thread-safe in
    // standard C++. The returned reference therefore stays valid for the rest of the program, and
    // the entries are never rebuilt.
    static const SharedList<CategoryEntry> categories{
        category("4ac9-fd30-1e3d-b249", "Configuration"),
        category("ac7e-be7b-eb02-4752", "Order of Battle"),
        category("4f3a-f0f7-6647-348d", "Epic Hero"),
        category("9cfd-1c32-585f-7d5c", "Character"),
        category("e338-111e-d0c6-b687", "Battleline"),
        category("cf47-a0d7-7207-29dc", "Infantry"),
        category("ba07-411c-2832-1f79", "Dedicated Transport"),
        category("14a0-40c9-2748-ae6e", "Mounted"),
        category("4c3e-9310-a516-3590", "Beast"),
        category("b00b-5bae-444f-964e", "Swarm"),
        category("2471-e2e0-3f55-d6cb", "Drone"),
        category("9693-cf84-fe69-37a9", "Monster"),
        category("dbd4-63-af05-998", "Vehicle"),
        category("19d7-9c74-2140-5851", "Fortification"),
        category("887b-ab87-92a2-20f5", "Allied Units"),
    };
    return categories;
}
