/*
 * Desktop implementations of the file dialog, the clipboard and the URL opener. getSaveFileName is
 * a coroutine: it opens a QFileDialog over the topmost dialog without blocking and resumes when
 * the dialog's finished signal arrives. Clipboard reads and writes go through the application
 * clipboard. URL opening accepts only addresses that UrlOpener::isWebAddress accepts before
 * handing them to QDesktopServices.
 */
#include "utils/desktop_platform.h"

#include "platform/app_exception.h"
#include "widgets/route_dialog.h"

#include <QClipboard>
#include <QCoroSignal>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

QCoro::Task<std::optional<QString>> DesktopFileDialog::getSaveFileName(SaveFileRequest request) {
    // It stands on the dialog open on top (the share result, say), so the
    // window system puts it in front of that dialog and hands the keyboard
    // back to it when it closes; that dialog closing closes it too.
    QPointer<QWidget> beneath = m_window ? RouteDialog::topDialogOver(m_window) : nullptr;
    if (!beneath)
        beneath = m_window;
    QPointer<QFileDialog> dialog = new QFileDialog(beneath, request.title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // Extensions {"png", "jpg"} with the label "Images" give the filter "Images (*.png *.jpg)".
    // "png" becomes the suffix added to a name typed without one.
    if (!request.extensions.isEmpty()) {
        QStringList patterns;
        for (const QString& extension : request.extensions)
            patterns.append(QStringLiteral("*.") + extension);
        dialog->setNameFilter(request.filterLabel + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                              QLatin1Char(')'));
        dialog->setDefaultSuffix(request.extensions.first());
    }
    dialog->selectFile(request.suggestedName);
    // open() shows the dialog window-modal and returns at once; the coroutine waits on finished
    // instead of blocking in exec().
    dialog->open();
    const int outcome = co_await qCoro(dialog.data(), &QFileDialog::finished);
    // Without a window manager nothing hands the keyboard back.
    RouteDialog::returnKeyboard(beneath);
    // The QPointer is null if the dialog was destroyed during the wait, for example together with
    // the dialog beneath it; no file is reported then.
    if (!dialog)
        co_return std::nullopt;
    // Deletion waits for the event loop, so the selection read on the next line is still there.
    dialog->deleteLater();
    const QStringList chosen = dialog->selectedFiles();
    if (outcome != QDialog::Accepted || chosen.isEmpty())
        co_return std::nullopt;
    co_return chosen.first();
}

void DesktopClipboard::setText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

void DesktopClipboard::setPng(const QByteArray& png) {
    QImage image;
    // Decoding first rejects bytes that are not a PNG before anything reaches the clipboard.
    if (!image.loadFromData(png, "PNG"))
        throw AppException(QStringLiteral("The image is not a valid PNG"));
    auto* data = new QMimeData;
    // Both the raw PNG bytes and the decoded image are offered, so a pasting application can take
    // whichever it reads. The clipboard takes ownership of the QMimeData.
    data->setData(QStringLiteral("image/png"), png);
    data->setImageData(image);
    QGuiApplication::clipboard()->setMimeData(data);
}

QString DesktopClipboard::text() const {
    return QGuiApplication::clipboard()->text();
}

bool DesktopUrlOpener::canOpen(const QUrl& url) {
    return UrlOpener::isWebAddress(url);
}

bool DesktopUrlOpener::openExternal(const QUrl& url) {
    // Both opening methods behave the same way: an address that is not a web address returns false
    // and is not opened.
    return UrlOpener::isWebAddress(url) && QDesktopServices::openUrl(url);
}

bool DesktopUrlOpener::openPlatformDefault(const QUrl& url) {
    return UrlOpener::isWebAddress(url) && QDesktopServices::openUrl(url);
}
