#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects what is logged to one logger (by its full category name, such as
// "brinmarch.brinmarch.item_names") while alive. One at a time.
class LogCapture {
public:
    explicit LogCapture(QByteArray category) : m_category(std::move(category))
    {
        s_active = this;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_active = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& lines() const { return m_lines; }

private:
    static void handler(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (s_active && context.category && s_active->m_category == context.category)
            s_active->m_lines << message;
    }
    static inline LogCapture* s_active = nullptr;
    QByteArray m_category;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};
