#include "platform/clipboard.h"

namespace {
// Keeps the item in the process until the application installs the real clipboard.
class LocalClipboard final : public Clipboard {
public:
    void setText(const QString& text) override { m_text = text; }
    void setPng(const QByteArray&) override { m_text.clear(); }
    QString text() const override { return m_text; }

private:
    QString m_text;
};
LocalClipboard g_local;
Clipboard* g_clipboard = nullptr;
} // namespace

Clipboard& Clipboard::instance() {
    return g_clipboard ? *g_clipboard : g_local;
}
void Clipboard::setInstance(Clipboard* clipboard) {
    g_clipboard = clipboard;
}
