#pragma once

#include <QString>

// The roster share id in a pasted share link or plain id. Returns the empty
// text when the id found is not a plain id ([A-Za-z0-9_-] only), so that an
// id from outside can never steer a request or a file path.
QString extractListIdFromUrl(const QString& text);

// True for a plain share id: letters, digits, "_" and "-", not empty.
bool isPlainListId(const QString& id);
