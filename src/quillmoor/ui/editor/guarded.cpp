/*
 * Runs a callback and turns any exception into a message shown through a replaceable hook and a
 * false result.
 */
#include "quillmoor/ui/editor/guarded.h"

#include <QMessageBox>

#include <exception>

namespace quillmoor::ui {

namespace {
CriticalHook& hook()
{
    // The default, a modal box, stays in use until set_critical_hook() replaces it for all later
    // calls.
    static CriticalHook h = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::critical(parent, title, text);
    };
    return h;
}
} // namespace

void set_critical_hook(CriticalHook h) { hook() = std::move(h); }

bool guarded(QWidget* parent, const QString& title, const std::function<void()>& fn)
{
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        hook()(parent, title, QString::fromUtf8(e.what()));
    } catch (...) {
        hook()(parent, title, QStringLiteral("Unexpected error"));
    }
    return false;
}

} // namespace quillmoor::ui
