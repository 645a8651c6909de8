#include "utils/desktop_platform.h"

#include "platform/app_exception.h"

#include <QClipboard>
#include <QCoroSignal>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

QCoro::Task<std::optional<QString>> DesktopFileDialog::getSaveFileName(SaveFileRequest request) {
    QPointer<QFileDialog> dialog = new QFileDialog(m_window, request.title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!request.extensions.isEmpty()) {
        QStringList patterns;
        for (const QString& extension : request.extensions)
            patterns.append(QStringLiteral("*.") + extension);
        dialog->setNameFilter(request.filterLabel + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                              QLatin1Char(')'));
        dialog->setDefaultSuffix(request.extensions.first());
    }
    dialog->selectFile(request.suggestedName);
    dialog->open();
    const int outcome = co_await qCoro(dialog.data(), &QFileDialog::finished);
    if (!dialog)
        co_return std::nullopt;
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
    if (!image.loadFromData(png, "PNG"))
        throw AppException(QStringLiteral("The image is not a valid PNG"));
    auto* data = new QMimeData;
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
    return UrlOpener::isWebAddress(url) && QDesktopServices::openUrl(url);
}

bool DesktopUrlOpener::openPlatformDefault(const QUrl& url) {
    return UrlOpener::isWebAddress(url) && QDesktopServices::openUrl(url);
}
