#pragma once

// What the archive reader and writer tests share: a folder to write archives into, three small
// resources, a log capture and a look at an archive's key list.
#include "brinmarch/formats/erf_reader.h"
#include "support/erf_builder.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

namespace erf_fixtures
{

using namespace brinmarch;
using erf_builder::Resource;

// Captures the library's log lines while alive.
class LogCapture
{
public:
    struct Line {
        QtMsgType type;
        QString category;
        QString text;
    };
    LogCapture()
    {
        lines().clear();
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    static std::vector<Line>& lines()
    {
        static std::vector<Line> l;
        return l;
    }
    int count_containing(const QString& text) const
    {
        int n = 0;
        for (const Line& l : lines())
            n += l.text.contains(text) ? 1 : 0;
        return n;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
    {
        lines().push_back({type, QString::fromUtf8(ctx.category), msg});
    }
    QtMessageHandler m_previous;
};

inline const std::vector<Resource> THREE = {
    {QStringLiteral("module"), 2014, QByteArray("IFO-DATA-0123")},
    {QStringLiteral("area001"), 2012, QByteArray("ARE")},
    {QStringLiteral("area001"), 2023, QByteArray("GIT-BYTES-LONGER")},
};

class ErfTest : public ::testing::Test
{
protected:
    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("a.erf"))
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(erf_builder::write_file(path, bytes));
        return path;
    }
    QTemporaryDir m_dir;
};

inline QByteArray key_list(const QByteArray& archive)
{
    const qint64 n = erf_builder::get_u32(archive, 16);
    return archive.mid(erf_builder::get_u32(archive, 24), 24 * n);
}

inline QByteArray read_file(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace erf_fixtures
