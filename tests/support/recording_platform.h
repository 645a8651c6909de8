#pragma once

#include "platform/clipboard.h"
#include "platform/dialog_presenter.h"
#include "platform/file_dialog.h"
#include "platform/haptics.h"
#include "platform/route_stack.h"
#include "platform/url_opener.h"

#include <QList>
#include <QStringList>

#include <memory>
#include <optional>

// Records the dialogs core code raises and lets the test answer them;
// installed for its lifetime.
class RecordingDialogPresenter final : public DialogPresenter {
public:
    RecordingDialogPresenter() { DialogPresenter::setInstance(this); }
    ~RecordingDialogPresenter() override { DialogPresenter::setInstance(nullptr); }

    QCoro::Task<std::optional<QString>> show(DialogRequest request) override;

    // Every request shown, oldest first.
    QList<DialogRequest> requests;
    int openCount() const { return int(m_open.size()); }
    // The request of the newest open dialog (requires one).
    const DialogRequest& top() const { return m_open.last().request; }
    // Presses an action of the newest open dialog: runs its callback, or closes
    // the dialog with the label. False when there is no such action.
    bool press(const QString& label);
    // Closes the newest open dialog without an answer.
    void dismiss();

private:
    struct Open {
        DialogRequest request;
        std::shared_ptr<RouteResult> result;
    };
    void closeTop(QVariant answer);
    QList<Open> m_open;
};

// Answers save-file dialogs with a fixed path (nothing means "cancelled");
// installed for its lifetime.
class FakeFileDialog final : public FileDialog {
public:
    explicit FakeFileDialog(std::optional<QString> answer = std::nullopt) : answer(std::move(answer)) {
        FileDialog::setInstance(this);
    }
    ~FakeFileDialog() override { FileDialog::setInstance(nullptr); }
    QCoro::Task<std::optional<QString>> getSaveFileName(SaveFileRequest request) override {
        requests.append(request);
        co_return answer;
    }
    std::optional<QString> answer;
    QList<SaveFileRequest> requests;
};

// Records every address it is asked about and answers from its settings:
// `openable` addresses can be opened (all when `openAll`), and each way of
// opening answers `externalResult` / `platformResult`. Calls are
// "canOpen <url>", "external <url>", "platform <url>" (the address as
// written, `QUrl::FullyEncoded`). Installed for its lifetime.
class RecordingUrlOpener final : public UrlOpener {
public:
    RecordingUrlOpener() { UrlOpener::setInstance(this); }
    ~RecordingUrlOpener() override { UrlOpener::setInstance(nullptr); }
    bool canOpen(const QUrl& url) override {
        calls.append(QStringLiteral("canOpen ") + url.toString(QUrl::FullyEncoded));
        return openAll || openable.contains(url.toString(QUrl::FullyEncoded));
    }
    bool openExternal(const QUrl& url) override {
        calls.append(QStringLiteral("external ") + url.toString(QUrl::FullyEncoded));
        return externalResult;
    }
    bool openPlatformDefault(const QUrl& url) override {
        calls.append(QStringLiteral("platform ") + url.toString(QUrl::FullyEncoded));
        return platformResult;
    }
    bool openAll = true;
    QStringList openable;
    bool externalResult = true;
    bool platformResult = true;
    QStringList calls;
};

// Records what is put on the clipboard; installed for its lifetime.
class RecordingClipboard final : public Clipboard {
public:
    RecordingClipboard() { Clipboard::setInstance(this); }
    ~RecordingClipboard() override { Clipboard::setInstance(nullptr); }
    void setText(const QString& text) override { texts.append(text); }
    void setPng(const QByteArray& png) override { images.append(png); }
    QString text() const override { return texts.isEmpty() ? QString() : texts.last(); }
    QStringList texts;
    QList<QByteArray> images;
};

// Counts the light taps asked for; installed for its lifetime.
class CountingHaptics final : public Haptics {
public:
    CountingHaptics() { Haptics::setInstance(this); }
    ~CountingHaptics() override { Haptics::setInstance(nullptr); }
    void lightImpact() override { ++lightTaps; }
    int lightTaps = 0;
};
