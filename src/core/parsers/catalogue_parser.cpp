/*
 * Turns catalogue text into a Catalogue record. parseCatalogue checks the size and passes UTF-8
 * on, parseCatalogueUtf8 lets readDocument parse it and calls readCatalogue on the root, and
 * readCatalogue sends each known child container of the root to the element readers of
 * common_models_parser.cpp through appendItems. The readers are templates over the element type,
 * so the same code serves pugi::xml_node and XmlSupport::PlainElement. A string pool and a record
 * arena scope stay open for the whole read.
 */
#include "parsers/catalogue_parser.h"

#include "parsers/common_models_parser.h"
#include "parsers/plain_xml_reader.h"
#include "parsers/xml_support.h"
#include "utils/record_arena.h"

using namespace XmlSupport;

namespace {

// Turns an empty list into an absent one, so a container without items leaves the optional unset,
// just as a missing container does.
template <typename T> std::optional<T> absentWhenEmpty(T list) {
    if (list.isEmpty())
        return std::nullopt;
    return list;
}

// One pass over the root's children; each list keeps its items in document
// order, every occurrence of its container included.
template <typename Element> Shared<Catalogue> readCatalogue(const Element& root) {
    auto catalogue = makeRecord<Catalogue>();
    catalogue->id = attrUnique(root, "id");
    catalogue->name = attrText(root, "name");
    catalogue->type = attrText(root, "type");
    // Collected in locals because the two catalogue fields are optionals, which are set only after
    // the pass.
    SharedList<SelectionEntryGroup> sharedGroups;
    SharedList<InfoGroup> sharedInfoGroups;
    forEachElement(root, [&](const Element& child, const char* name) {
        if (is(name, "entryLinks")) {
            appendItems(catalogue->entryLinks, child, "entryLink", readRecord<EntryLink>);
        } else if (is(name, "catalogueLinks")) {
            appendItems(catalogue->catalogueLinks, child, "catalogueLink", readRecord<CatalogueLink>);
        } else if (is(name, "categoryEntries")) {
            appendItems(catalogue->categoryEntries, child, "categoryEntry", readRecord<CategoryEntry>);
        } else if (is(name, "sharedRules")) {
            // sharedRules and rules hold the same item name. The true argument selects the shared
            // form, in which Rule::fromXml leaves modifierGroups absent and does not read their
            // containers.
            appendItems(catalogue->sharedRules, child, "rule",
                        [](const Element& item) { return Rule::fromXml(item, true); });
        } else if (is(name, "rules")) {
            appendItems(catalogue->rules, child, "rule",
                        [](const Element& item) { return Rule::fromXml(item); });
        } else if (is(name, "sharedProfiles")) {
            // The shared form passes over isModified on the profile and on each of its
            // characteristics.
            appendItems(catalogue->sharedProfiles, child, "profile",
                        [](const Element& item) { return Profile::fromXml(item, true); });
        } else if (is(name, "sharedSelectionEntries")) {
            appendItems(catalogue->sharedSelectionEntries, child, "selectionEntry",
                        readRecord<SelectionEntry>);
        } else if (is(name, "sharedSelectionEntryGroups")) {
            appendItems(sharedGroups, child, "selectionEntryGroup", readRecord<SelectionEntryGroup>);
        } else if (is(name, "sharedInfoGroups")) {
            appendItems(sharedInfoGroups, child, "infoGroup", readRecord<InfoGroup>);
        } else {
            return false; // publications and anything else: not read
        }
        return true;
    });
    catalogue->sharedSelectionEntryGroups = absentWhenEmpty(std::move(sharedGroups));
    catalogue->sharedInfoGroups = absentWhenEmpty(std::move(sharedInfoGroups));
    return catalogue;
}

} // namespace

Shared<Catalogue> CatalogueParser::parseCatalogue(const QString& text) {
    // The size is checked on the UTF-16 length before toUtf8 runs, so the check comes before the
    // UTF-8 copy is built.
    checkDocumentSize(text.size(), QStringLiteral("The catalogue"));
    return parseCatalogueUtf8(text.toUtf8());
}

Shared<Catalogue> CatalogueParser::parseCatalogueUtf8(const QByteArray& utf8) {
    // The lambda is generic, so readDocument can call it with whichever element form it parsed.
    // The pool and the arena scope are locals of the lambda, so they last exactly as long as
    // readCatalogue runs.
    return readDocument(utf8, [](const auto& root) {
        StringPool pool;
        RecordArena::Scope arena;
        return readCatalogue(root);
    });
}

template <typename Element> CatalogueLink CatalogueLink::fromXml(const Element& element) {
    // CatalogueLink has no child lists, so its children go only to checkChildrenDepth. The record
    // is returned by value rather than as a shared record.
    checkChildrenDepth(element);
    return CatalogueLink{attrUnique(element, "id"), attrText(element, "name"), attrText(element, "targetId"),
                         attrText(element, "type"), attrFlag(element, "importRootEntries")};
}

// Explicit instantiations are needed because the template is defined only in this file, and other
// files use both element forms.
template CatalogueLink CatalogueLink::fromXml(const pugi::xml_node&);
template CatalogueLink CatalogueLink::fromXml(const XmlSupport::PlainElement&);
