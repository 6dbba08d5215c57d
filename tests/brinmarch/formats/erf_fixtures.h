#pragma once

// What the archive reader and writer tests share: a folder to write archives into, three small
// resources, a log capture and a look at an archive's key list.
#include "brinmarch/formats/erf_reader.h"
#include "support/erf_builder.h"
#include "support/log_capture.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

namespace erf_fixtures
{

using namespace brinmarch;
using erf_builder::Resource;

// How many logged lines hold `text`.
inline qsizetype count_containing(const LogCapture& log, const QString& text)
{
    return log.matching(text).size();
}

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
