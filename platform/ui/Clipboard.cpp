/*
 * Wraps the application's Qt clipboard as UTF-8 text plus a single change callback. Before the
 * application object exists, each call does nothing or returns empty or false.
 */
#include "platform/ui/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QObject>

#include <memory>

namespace plat {

namespace {

// The one connection to the clipboard's change signal, replaced with each listener.
QMetaObject::Connection& changeConnection()
{
    static QMetaObject::Connection connection;
    return connection;
}

QClipboard* clipboard()
{
    return QGuiApplication::instance() ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

void SetClipboardChangeListener(std::function<void()> listener)
{
    // The old connection is always dropped first. An empty listener or a missing clipboard
    // therefore still stops earlier calls.
    QObject::disconnect(changeConnection());
    QClipboard* board = clipboard();
    if (!board || !listener)
        return;
    changeConnection() = QObject::connect(board, &QClipboard::changed, [listener = std::move(listener)](QClipboard::Mode mode) {
        // Changes to other clipboard modes, such as the selection, are ignored.
        if (mode == QClipboard::Clipboard)
            listener();
    });
}

std::string GetClipboardText()
{
    QClipboard* board = clipboard();
    return board ? board->text(QClipboard::Clipboard).toUtf8().toStdString() : std::string();
}

bool ClipboardHasText()
{
    QClipboard* board = clipboard();
    const QMimeData* data = board ? board->mimeData(QClipboard::Clipboard) : nullptr;
    return data && data->hasText();
}

void SetClipboardText(const std::string& utf8)
{
    if (QClipboard* board = clipboard())
        board->setText(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())), QClipboard::Clipboard);
}

} // namespace plat
