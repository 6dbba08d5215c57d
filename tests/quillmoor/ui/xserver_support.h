#pragma once

// A real X server (Xvfb) with a window manager (openbox) for the tests that need what offscreen
// windows lack: a frame with a title bar, and key presses that travel through the server.
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace xserver {

// The tools these tests run that are not on PATH; empty when all are.
QStringList missing_tools();

class Session {
public:
    // Starts a server of one screen of `screen` pixels and a window manager on it; ok() tells
    // whether both came up, why() why not.
    explicit Session(QSize screen);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool ok() const { return m_why.isEmpty(); }
    QString why() const { return m_why; }
    QString display() const { return m_display; }
    // The calling process's environment pointed at this server.
    QProcessEnvironment environment() const;
    // Runs an X tool against this server; its standard output, or none when it failed.
    std::optional<QString> run(const QString& tool, const QStringList& args, int timeout_ms = 5000) const;
    // The ids of the visible windows whose title is exactly `title`.
    QStringList windows_named(const QString& title) const;
    // A top-level window's frame, title bar and borders included, as the window manager drew it;
    // none while it has no frame yet.
    std::optional<QRect> frame_of(const QString& window) const;

private:
    QProcess m_server;
    QProcess m_manager;
    QString m_display;
    QString m_why;
};

// The session the test program runs its own windows on, started by its main(); none when the
// tools are missing or the server would not start, with the reason in why_absent().
Session* shared();
QString why_absent();
void set_shared(std::unique_ptr<Session> session, const QString& why);

} // namespace xserver
