/*
 * Diverts Qt's log messages into shared lists that the accessors copy out under a mutex. Qt takes
 * a plain function as its handler, so the state sits at file scope rather than in the object. The
 * constructor resets that state before installing the handler, and the destructor puts the
 * previous handler back. Captured or not, messages are not passed on to that previous handler
 * meanwhile.
 */
#include "support/log_capture.h"

#include <QLoggingCategory>
#include <QMutex>

namespace
{

QMutex g_mutex;
QByteArray g_category;
bool g_every_category = false;
QStringList g_lines;
QList<QtMsgType> g_types;
QStringList g_categories;

} // namespace

LogCapture::LogCapture(const char* category, bool with_debug) : m_with_debug(with_debug)
{
    {
        QMutexLocker lock(&g_mutex);
        g_category = category;
        g_every_category = category == nullptr;
        g_lines.clear();
        g_types.clear();
        g_categories.clear();
    }
    if (with_debug && category)
        QLoggingCategory::setFilterRules(QString::fromLatin1(category) + QStringLiteral(".debug=true"));
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    if (m_with_debug) QLoggingCategory::setFilterRules(QString());
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&g_mutex);
    return g_lines;
}

QList<QtMsgType> LogCapture::types() const
{
    QMutexLocker lock(&g_mutex);
    return g_types;
}

QStringList LogCapture::categories() const
{
    QMutexLocker lock(&g_mutex);
    return g_categories;
}

QStringList LogCapture::matching(const QString& text) const
{
    return lines().filter(text);
}

void LogCapture::clear()
{
    QMutexLocker lock(&g_mutex);
    g_lines.clear();
    g_types.clear();
    g_categories.clear();
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    QMutexLocker lock(&g_mutex);
    // Compares the text of the names, not the pointers. The three lists grow under one lock, so
    // equal positions describe the same message.
    if (g_every_category || (context.category && g_category == context.category)) {
        g_lines << message;
        g_types << type;
        g_categories << QString::fromLatin1(context.category ? context.category : "");
    }
}
