#pragma once

#include <QByteArray>
#include <QString>

// The system clipboard: one item, text or a PNG image, replacing what was
// there. The application writes the real clipboard, tests record.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString& text) = 0;
    // `png` holds the encoded PNG bytes; throws AppException when they do not decode.
    virtual void setPng(const QByteArray& png) = 0;
    virtual QString text() const = 0;

    // The clipboard everyone uses; a process-local one until the application installs its own.
    static Clipboard& instance();
    // Installs a clipboard (nullptr restores the process-local one). The caller keeps ownership.
    static void setInstance(Clipboard* clipboard);
};
