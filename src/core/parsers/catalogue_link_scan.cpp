#include "parsers/catalogue_link_scan.h"

#include <QByteArrayView>

#include <cstring>

#include <optional>

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// An attribute value as the reader gives it: the five named entities
// replaced, white-space characters read as spaces. Nothing for any other
// reference.
std::optional<QString> attributeValue(QByteArrayView raw) {
    QByteArray value;
    value.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '&') {
            static const struct {
                const char* reference;
                char character;
            } named[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
            bool found = false;
            for (const auto& entity : named) {
                if (raw.sliced(i).startsWith(QByteArrayView(entity.reference))) {
                    value.append(entity.character);
                    i += qsizetype(std::strlen(entity.reference)) - 1;
                    found = true;
                    break;
                }
            }
            if (!found)
                return std::nullopt;
        } else {
            value.append(isSpace(c) ? ' ' : c);
        }
    }
    return QString::fromUtf8(value);
}

// The value of attribute `name` in the text of one tag (after its name).
std::optional<QString> attribute(QByteArrayView tag, QByteArrayView name) {
    qsizetype i = 0;
    const qsizetype size = tag.size();
    while (i < size) {
        while (i < size && isSpace(tag[i]))
            ++i;
        const qsizetype nameStart = i;
        while (i < size && tag[i] != '=' && !isSpace(tag[i]) && tag[i] != '/' && tag[i] != '>')
            ++i;
        const QByteArrayView attributeName = tag.sliced(nameStart, i - nameStart);
        while (i < size && isSpace(tag[i]))
            ++i;
        if (i >= size || tag[i] != '=')
            return std::nullopt;
        ++i;
        while (i < size && isSpace(tag[i]))
            ++i;
        if (i >= size || (tag[i] != '"' && tag[i] != '\''))
            return std::nullopt;
        const char quote = tag[i++];
        const qsizetype valueStart = i;
        while (i < size && tag[i] != quote)
            ++i;
        if (i >= size)
            return std::nullopt;
        if (attributeName == name)
            return attributeValue(tag.sliced(valueStart, i - valueStart));
        ++i;
    }
    return std::nullopt;
}

// The text of the tag that starts at `start` (just after its name), up to
// its closing '>'; nothing when it has no end.
std::optional<QByteArrayView> tagText(const QByteArray& utf8, qsizetype start) {
    const qsizetype end = utf8.indexOf('>', start);
    if (end < 0)
        return std::nullopt;
    return QByteArrayView(utf8).sliced(start, end - start);
}

} // namespace

ScannedCatalogueLinks scanCatalogueLinks(const QByteArray& utf8) {
    ScannedCatalogueLinks scanned;
    static const QByteArray root("<catalogue");
    static const QByteArray link("<catalogueLink");
    for (qsizetype at = utf8.indexOf(root); at >= 0; at = utf8.indexOf(root, at + 1)) {
        const qsizetype after = at + root.size();
        if (after < utf8.size() && isSpace(utf8[after])) {
            if (const auto tag = tagText(utf8, after))
                scanned.rootId = attribute(*tag, "id").value_or(QString());
            break;
        }
    }
    // Game data keeps its links near the end of the file: the scan starts
    // at the last links container (another one before it is missed).
    const qsizetype container = utf8.lastIndexOf("<catalogueLinks");
    if (container < 0)
        return scanned;
    for (qsizetype at = utf8.indexOf(link, container); at >= 0; at = utf8.indexOf(link, at + link.size())) {
        const qsizetype after = at + link.size();
        if (after >= utf8.size() || !isSpace(utf8[after]))
            continue; // "<catalogueLinks" or another name
        const auto tag = tagText(utf8, after);
        if (!tag)
            break;
        const std::optional<QString> name = attribute(*tag, "name");
        if (!name)
            continue;
        scanned.links.append({*name, attribute(*tag, "targetId").value_or(QString())});
    }
    return scanned;
}
