#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A quick look at the bytes of a catalogue file, without parsing it: the id
// of its root element and the names and target ids of the `catalogueLink`
// tags from its last `catalogueLinks` container on, in file order, found by
// scanning the tags. It serves only to start reading the linked files early;
// what the reader finds is what counts (a link it cannot read plainly, say a
// name with a character reference, or one in an earlier container, is left
// out, and a tag inside a comment is taken like any other).
struct ScannedCatalogueLinks {
    struct Link {
        QString name;
        QString targetId;
    };
    QString rootId;
    QList<Link> links;
};

ScannedCatalogueLinks scanCatalogueLinks(const QByteArray& utf8);
