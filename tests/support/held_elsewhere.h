#pragma once

// A lock held by another process (the lock_holder program), killed when the test says so.
#include <QProcess>
#include <QString>
#include <QStringList>

namespace held_elsewhere
{

class Holder
{
public:
    // Starts `lock_holder <what> <path>` with TMPDIR set to `temp_dir` (when given) and waits
    // until it holds the lock; held() tells whether it did.
    Holder(const QString& program, const QString& what, const QString& path, const QString& temp_dir = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!temp_dir.isEmpty()) env.insert(QStringLiteral("TMPDIR"), temp_dir);
        m_process.setProcessEnvironment(env);
        m_process.start(program, {what, path});
        if (!m_process.waitForStarted(30'000)) return;
        while (!m_process.canReadLine() && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(1000);
        const QString line = QString::fromLocal8Bit(m_process.readLine()).trimmed();
        if (line.startsWith(QStringLiteral("held "))) m_held = line.mid(5);
    }
    ~Holder() { kill(); }

    bool held() const { return !m_held.isEmpty(); }
    // What it holds: the path it was given, or the folder it made.
    const QString& path() const { return m_held; }
    // Ends it at once, as a crash or a kill from outside would.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.kill();
        m_process.waitForFinished(30'000);
    }

private:
    QProcess m_process;
    QString m_held;
};

} // namespace held_elsewhere
