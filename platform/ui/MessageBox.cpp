/*
 * Shows a message box through the test hook when set, otherwise as a QMessageBox, or on stderr
 * when the application has no widgets. Every path except the hook returns IDOK.
 */
#include "platform/ui/MessageBox.h"

#include "platform/ui/WindowObject.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <cstdio>

namespace plat {

namespace {
MessageBoxHook& hook()
{
    static MessageBoxHook current;
    return current;
}
} // namespace

void SetMessageBoxHook(MessageBoxHook newHook)
{
    hook() = std::move(newHook);
}

int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type)
{
    if (hook())
        return hook()(text, caption, type);
    // The cast fails for a plain QCoreApplication or when no application exists.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // No widgets in this process: say it on the terminal instead.
        std::fprintf(stderr, "%s%s%s\n", caption.c_str(), caption.empty() ? "" : ": ", text.c_str());
        return IDOK;
    }
    // Only MB_ICONERROR picks an icon, and the box always offers a single Ok button.
    QMessageBox box(type & MB_ICONERROR ? QMessageBox::Critical : QMessageBox::NoIcon,
                    QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok);
    box.exec();
    return IDOK;
}

} // namespace plat
