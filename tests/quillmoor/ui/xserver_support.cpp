/*
 * Runs an Xvfb server and an openbox manager as child processes and asks X command line tools
 * about the windows on that display. The constructor works in a fixed order: find the tools, start
 * the server, read its display number, then start the manager with an environment that names the
 * display. A failure on the way leaves its reason in m_why and returns early, which is what ok()
 * looks at. The queries go through run(), and the session that tests share sits in a
 * function-local static replaced by set_shared().
 */
#include "quillmoor/ui/xserver_support.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

namespace xserver {

namespace {

constexpr int START_MS = 10000;

std::unique_ptr<Session>& shared_session()
{
    static std::unique_ptr<Session> session;
    return session;
}

QString& absent_reason()
{
    static QString why;
    return why;
}

// The server and the manager end with the test program, however it ends.
void end_with_parent(QProcess& p)
{
    // The modifier runs in the child before the tool is executed, so it has to be set before
    // start(). Linux ties the signal to the thread that started the child, so that thread should
    // live as long as the session.
    p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

} // namespace

QStringList missing_tools()
{
    QStringList missing;
    for (const QString& tool : {QStringLiteral("Xvfb"), QStringLiteral("openbox"), QStringLiteral("xdotool"),
                                QStringLiteral("xprop"), QStringLiteral("xwininfo")})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            missing << tool;
    return missing;
}

Session::Session(QSize screen)
{
    if (const QStringList missing = missing_tools(); !missing.isEmpty()) {
        m_why = QStringLiteral("needs %1 (./dev installs them)").arg(missing.join(QStringLiteral(", ")));
        return;
    }
    // The server picks a free display and writes its number on the descriptor named.
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    end_with_parent(m_server);
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                    QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QElapsedTimer clock;
    clock.start();
    QByteArray number;
    // The number can arrive in pieces, so only the newline proves it complete. The loop also stops
    // when the server exits, which spares waiting out the full ten seconds.
    while (!number.contains('\n') && clock.elapsed() < START_MS && m_server.state() != QProcess::NotRunning) {
        m_server.waitForReadyRead(200);
        number += m_server.readAllStandardOutput();
    }
    if (!number.contains('\n')) {
        m_why = QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(m_server.readAllStandardError());
        return;
    }
    // "99\n" becomes ":99". environment() reads this member, so it must be set before the manager
    // starts.
    m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());

    m_manager.setProcessEnvironment(environment());
    end_with_parent(m_manager);
    m_manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_manager.setStandardOutputFile(QProcess::nullDevice());
    m_manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    // The manager is ready once it names itself on the root window.
    while (clock.elapsed() < START_MS) {
        const std::optional<QString> check = run(QStringLiteral("xprop"), {QStringLiteral("-root"),
                                                                           QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        if (check && check->contains(QStringLiteral("window id")))
            return;
        QThread::msleep(50);
    }
    m_why = QStringLiteral("openbox did not start on ") + m_display;
}

Session::~Session()
{
    // The manager is stopped first, while the server it is connected to still runs.
    for (QProcess* p : {&m_manager, &m_server}) {
        if (p->state() == QProcess::NotRunning)
            continue;
        p->terminate();
        if (!p->waitForFinished(3000)) {
            p->kill();
            p->waitForFinished(3000);
        }
    }
}

QProcessEnvironment Session::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

std::optional<QString> Session::run(const QString& tool, const QStringList& args, int timeout_ms) const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(tool, args);
    // This is false for a tool that could not start as well as for one that overran its time; both
    // give none.
    if (!p.waitForFinished(timeout_ms)) {
        p.kill();
        p.waitForFinished(1000);
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

QStringList Session::windows_named(const QString& title) const
{
    // xdotool takes the name as a regular expression. Escaping keeps signs in a title literal, and
    // the anchors stop "Save" from also finding "Save as".
    const std::optional<QString> out =
        run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"),
                                        QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')});
    return out ? out->split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList();
}

std::optional<QRect> Session::frame_of(const QString& window) const
{
    const std::optional<QString> info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    const std::optional<QString> extents =
        run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_FRAME_EXTENTS")});
    if (!info || !extents)
        return std::nullopt;
    auto number = [&](const QString& label) -> std::optional<int> {
        const QRegularExpressionMatch m =
            QRegularExpression(QRegularExpression::escape(label) + QStringLiteral(":\\s*(-?\\d+)")).match(*info);
        if (!m.hasMatch())
            return std::nullopt;
        return m.captured(1).toInt();
    };
    const auto x = number(QStringLiteral("Absolute upper-left X"));
    const auto y = number(QStringLiteral("Absolute upper-left Y"));
    const auto w = number(QStringLiteral("Width"));
    const auto h = number(QStringLiteral("Height"));
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)")).match(*extents);
    if (!x || !y || !w || !h || !m.hasMatch())
        return std::nullopt;
    const int left = m.captured(1).toInt(), right = m.captured(2).toInt();
    const int top = m.captured(3).toInt(), bottom = m.captured(4).toInt();
    // A top extent of 0 means no title bar has been put on the window, so the answer is none and a
    // caller can ask again.
    if (top == 0)
        return std::nullopt;
    // A window at 100,120 of 400x300 with extents 1, 1, 20, 5 gives a frame at 99,100 of 402x325.
    return QRect(*x - left, *y - top, *w + left + right, *h + top + bottom);
}

Session* shared() { return shared_session().get(); }

QString why_absent() { return absent_reason(); }

void set_shared(std::unique_ptr<Session> session, const QString& why)
{
    // Assigning destroys the session held before, and its destructor stops both processes; passing
    // null is how main() shuts the server down.
    shared_session() = std::move(session);
    absent_reason() = why;
}

} // namespace xserver
