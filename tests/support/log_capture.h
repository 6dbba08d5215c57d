#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects what one logger category logs while alive (every category when none is named),
// optionally turning on its debug lines (they are off by default). One capture at a time.
class LogCapture
{
public:
    // `category` is the full category name, e.g. "brinmarch.hak_stack", or null for all.
    explicit LogCapture(const char* category = nullptr, bool with_debug = false);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    QList<QtMsgType> types() const;
    // The category of each line, in step with lines().
    QStringList categories() const;
    // Lines that contain `text`.
    QStringList matching(const QString& text) const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);

    QtMessageHandler m_previous = nullptr;
    bool m_with_debug = false;
};
