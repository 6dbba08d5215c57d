/*
 * Runs a callable and turns whatever it throws into a critical message box, or into a log line
 * when the box itself fails.
 */
#include "quillmoor/ui/kit/guarded.h"

#include "quillmoor/ui/kit/dialog_style.h"

#include <exception>

namespace quillmoor::ui {

namespace {
void show_failure(QWidget* parent, const QString& title, const QString& text)
{
    try {
        message(parent, QMessageBox::Critical, title, text, QMessageBox::Ok);
    } catch (...) {
        // Reporting must not throw out of a slot either.
        qWarning("%s: %s", qPrintable(title), qPrintable(text));
    }
}
} // namespace

// Rethrowing is how the stored exception's type is found. The pointer must not be null, since
// rethrowing a null one is undefined.
QString failure_text(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unexpected error");
    }
}

bool guarded(QWidget* parent, const QString& title, const std::function<void()>& fn)
{
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        show_failure(parent, title, QString::fromUtf8(e.what()));
    } catch (...) {
        show_failure(parent, title, QStringLiteral("Unexpected error"));
    }
    // Reached only after a failure has been shown or logged.
    return false;
}

} // namespace quillmoor::ui
